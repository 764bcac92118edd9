@echo off
rem Starts the demo application.
start "" "%~dp0TirvalenLab.exe"
