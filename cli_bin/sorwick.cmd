@echo off
setlocal
set "VIEWER_BIN_DIR=%~dp0"
set "PATH=%ProgramFiles%\nodejs;%APPDATA%\npm;%LOCALAPPDATA%\Volta\bin;%USERPROFILE%\.local\bin;%PATH%"
node "%VIEWER_BIN_DIR%viewer.mjs" %*
