<?php
// Settings of the journeys' application: a placeholder the installer copies.
return ['kiosk' => true];
