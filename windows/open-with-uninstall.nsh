; Takes back what open-with-install.nsh added, and only that.
DeleteRegValue SHCTX "Software\Classes\.script\OpenWithProgids" "CFDScriptManager.script"
DeleteRegKey /ifempty SHCTX "Software\Classes\.script\OpenWithProgids"
DeleteRegKey /ifempty SHCTX "Software\Classes\.script"
DeleteRegKey SHCTX "Software\Classes\CFDScriptManager.script"
DeleteRegKey SHCTX "Software\Classes\Applications\cfd-script-manager.exe"
