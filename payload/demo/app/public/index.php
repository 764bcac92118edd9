<?php
// Demo page of the Tirvalen Lab stand-in application.
header('Content-Type: text/html; charset=utf-8');
echo '<!doctype html><title>Tirvalen Lab</title><h1>Tirvalen Lab (επίδειξη)</h1>';
