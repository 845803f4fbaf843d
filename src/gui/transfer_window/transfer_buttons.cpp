/*
 * Turns a connection state into the window's control flags, starting from the current ones, and
 * works out the upload list popup's entries from the selection.
 */
#include "transfer_window/transfer_buttons.h"

TTransferButtons ButtonsFor(TButtonState state, const TTransferButtons &current)
{
    TTransferButtons b = current;
    switch (state) {
    case TButtonState::Disconnected:
        b.Connect = true;
        b.Abort = b.Disconnect = b.CompareUp = b.CompareDown = b.Upload = false;
        b.RemoteRefresh = false;
        break;
    case TButtonState::Connected:
        b.Connect = false;
        b.CompareUp = b.CompareDown = b.Upload = b.Disconnect = true;
        b.RemoteRefresh = true;
        break;
    case TButtonState::Connecting:
        b.Abort = true;
        b.Connect = false;
        break;
    }
    return b;
}

TQueueMenuState QueueMenuFor(int selectedRows, int rowCount)
{
    TQueueMenuState m;
    // With 2 of 5 rows selected, row and list commands are on and editing is off. An empty list
    // turns all three off.
    m.RowCommands = selectedRows > 0;
    m.EditEntry = selectedRows == 1;
    m.ListCommands = rowCount > 0;
    return m;
}
