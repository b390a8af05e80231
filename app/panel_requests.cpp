// Requests that wait for the handler under way, and their carrying out at its end.
#include "app/panel_requests.h"

#include "app/res/resource.h"
#include "controllers/controller_table.h"

namespace {

void CarryOutDeferred(HWND panel)
{
    ControllerTable& table = controllerTable;
    const bool sessionEnd = table.sessionEndDeferred;
    const bool close = table.closeDeferred;
    const bool rescan = table.rescanDeferred;
    const bool selection = table.selectionDeferred;
    table.sessionEndDeferred = table.closeDeferred = table.rescanDeferred = table.selectionDeferred = false;
    // A close makes a re-scan and a selection change pointless, and a re-scan leaves nothing
    // selected. Posted rather than sent: a close during the panel's first scan would otherwise
    // destroy the panel before CreateDialogParamW has returned it.
    if (sessionEnd)
        SendMessageW(panel, WM_ENDSESSION, TRUE, 0);
    else if (close)
        PostMessageW(panel, WM_CLOSE, 0, 0);
    else if (rescan)
        PostMessageW(panel, WM_COMMAND, MAKEWPARAM(IDC_RESET, BN_CLICKED), 0);
    else if (selection)
        SendMessageW(panel, WM_COMMAND, MAKEWPARAM(IDC_CONTROLLER_LIST, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(panel, IDC_CONTROLLER_LIST)));
}

} // namespace

bool DeferIfBusy(PanelRequest request)
{
    ControllerTable& table = controllerTable;
    if (table.handlersUnderWay == 0)
        return false;
    switch (request) {
    case PanelRequest::Close:
        // Closing now would release the objects that the handler under way goes on to use.
        table.closeDeferred = true;
        break;
    case PanelRequest::SessionEnd:
        table.sessionEndDeferred = true;
        break;
    case PanelRequest::Rescan:
        // Started now, it would release the objects that the handler under way still uses;
        // dropped, it would leave a slider moved meanwhile showing a force that no controller
        // gets, and miss a controller attached after a scan under way enumerated.
        table.rescanDeferred = true;
        break;
    case PanelRequest::SelectionChange:
        // Taken now, the handler under way would go on to drive the controller that the change
        // has just silenced. The list is disabled while a scan fills it, so a change then was
        // sent by another process: it is dropped, for its index would name another entry as
        // soon as the scan sorts the next one in before it.
        if (!table.scanning)
            table.selectionDeferred = true;
        break;
    }
    return true;
}

void BeginHandler()
{
    ++controllerTable.handlersUnderWay;
}

void EndHandler(HWND panel)
{
    if (--controllerTable.handlersUnderWay == 0 && !controllerTable.closed)
        CarryOutDeferred(panel);
}
