<?php echo "Tirvalen Lab";
