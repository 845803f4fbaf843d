#pragma once

// Which of the transfer window's controls may be used in each connection
// state. A plain decision, kept apart from the widgets so it can be read and
// checked as a table.

enum class TButtonState : int {
    Disconnected = 0,
    Connected = 1,
    Connecting = 2,
};

struct TTransferButtons {
    bool Connect = true;
    bool Abort = false;
    bool Disconnect = false;
    bool CompareUp = false;
    bool CompareDown = false;
    bool Upload = false;
    bool RemoteRefresh = false;

    bool operator==(const TTransferButtons &) const = default;
};

// The controls after SetButtons(state). Connecting only switches connect
// off and abort on; every other control keeps what it had (current).
TTransferButtons ButtonsFor(TButtonState state, const TTransferButtons &current);

// The upload list's popup: which entries a selection allows.
struct TQueueMenuState {
    bool RowCommands = false; // text/binary mode, upload again, resume, mark done, remove selected
    bool EditEntry = false;   // exactly one row
    bool ListCommands = false; // select all, remove all, remove done
};
TQueueMenuState QueueMenuFor(int selectedRows, int rowCount);
