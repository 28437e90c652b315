# Saves a spreadsheet as an Excel 97 workbook, optionally with a password, through LibreOffice's UNO
# interface: python3 make_import_fixture.py <source> <target.xls> [password]. Called by make_import_fixture.sh.
import subprocess, sys, time, os, uno
from com.sun.star.beans import PropertyValue

def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p

source, target = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
password = sys.argv[3] if len(sys.argv) > 3 else None
office = subprocess.Popen(["soffice", "--headless", "--norestore",
                           "--accept=socket,host=127.0.0.1,port=2099;urp;"])
try:
    resolver = uno.getComponentContext().ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", uno.getComponentContext())
    for _ in range(100):
        try:
            context = resolver.resolve("uno:socket,host=127.0.0.1,port=2099;urp;StarOffice.ComponentContext")
            break
        except Exception:
            time.sleep(0.3)
    desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0, (prop("Hidden", True),))
    args = [prop("FilterName", "MS Excel 97"), prop("Overwrite", True)]
    if password:
        args.append(prop("Password", password))
    doc.storeToURL(uno.systemPathToFileUrl(target), tuple(args))
    doc.close(True)
    try:
        desktop.terminate()
    except Exception:
        pass
finally:
    try:
        office.wait(timeout=20)
    except subprocess.TimeoutExpired:
        office.kill()
