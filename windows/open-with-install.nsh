; "Open with" for .script files: the manager is offered beside whatever opens
; them now; .script's own default is left alone, and so is .py. A file opened
; with it is the program's one argument.
WriteRegStr SHCTX "Software\Classes\.script\OpenWithProgids" "CFDScriptManager.script" ""
WriteRegStr SHCTX "Software\Classes\CFDScriptManager.script" "" "CFD solver script"
WriteRegStr SHCTX "Software\Classes\CFDScriptManager.script\DefaultIcon" "" "$INSTDIR\cfd-script-manager.exe,0"
WriteRegStr SHCTX "Software\Classes\CFDScriptManager.script\shell\open\command" "" '"$INSTDIR\cfd-script-manager.exe" "%1"'
WriteRegStr SHCTX "Software\Classes\Applications\cfd-script-manager.exe\SupportedTypes" ".script" ""
WriteRegStr SHCTX "Software\Classes\Applications\cfd-script-manager.exe\shell\open\command" "" '"$INSTDIR\cfd-script-manager.exe" "%1"'
