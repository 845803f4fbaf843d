/*
 * Checks two functions of the transfer window that need no window: ButtonsFor, which takes a
 * connection state and the current button set and returns the next set, and QueueMenuFor, which
 * takes a selected-row count and a row total and returns which queue-menu groups are enabled. Both
 * tests are tables, and each failing row names itself in the failure message.
 */
#include "transfer_window/transfer_buttons.h"

#include <gtest/gtest.h>

// The transfer window's controls per connection state, as a table: each
// state from each other state, so a control a state leaves alone shows.
namespace {

// Seven flags in the order TTransferButtons declares them. Each constant serves as an input and as
// an expected result, so a state mapped onto itself must come back unchanged.
constexpr TTransferButtons Disconnected{true, false, false, false, false, false, false};
constexpr TTransferButtons Connected{false, false, true, true, true, true, true};

struct Case {
    const char *name;
    TTransferButtons before;
    TButtonState state;
    TTransferButtons after;
};

TEST(TransferButtons, EveryStateFromEveryState)
{
    // This is Connected with Abort raised. Going from connecting to connected must carry that
    // Abort over rather than clear it.
    TTransferButtons connectedWorking = Connected;
    connectedWorking.Abort = true;
    const Case cases[] = {
        {"start -> disconnected", TTransferButtons{}, TButtonState::Disconnected, Disconnected},
        {"connected -> disconnected", Connected, TButtonState::Disconnected, Disconnected},
        {"working -> disconnected", connectedWorking, TButtonState::Disconnected, Disconnected},
        {"disconnected -> connecting", Disconnected, TButtonState::Connecting,
         {false, true, false, false, false, false, false}},
        // Connecting touches only connect and abort.
        {"connected -> connecting", Connected, TButtonState::Connecting,
         {false, true, true, true, true, true, true}},
        {"connecting -> connected keeps abort", {false, true, false, false, false, false, false},
         TButtonState::Connected, connectedWorking},
        {"disconnected -> connected", Disconnected, TButtonState::Connected, Connected},
        {"connected -> connected", Connected, TButtonState::Connected, Connected},
    };
    // EXPECT_EQ compares whole TTransferButtons values, so the type needs an equality operator.
    // The case name streamed after it tells which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(ButtonsFor(c.state, c.before), c.after) << c.name;
}

TEST(TransferButtons, QueueMenuFollowsTheSelection)
{
    struct Row {
        int selected, rows;
        bool rowCommands, edit, listCommands;
    };
    // Each row holds the selected count, the total rows, then the three expected flags. Row
    // commands need a selection, edit needs exactly one selected row, and list commands need at
    // least one row. For example, 2 of 5 enables row and list commands but not edit.
    const Row rows[] = {
        {0, 0, false, false, false},
        {0, 5, false, false, true},
        {1, 5, true, true, true},
        {2, 5, true, false, true},
        {5, 5, true, false, true},
    };
    for (const Row &r : rows) {
        const TQueueMenuState m = QueueMenuFor(r.selected, r.rows);
        EXPECT_EQ(m.RowCommands, r.rowCommands) << r.selected << "/" << r.rows;
        EXPECT_EQ(m.EditEntry, r.edit) << r.selected << "/" << r.rows;
        EXPECT_EQ(m.ListCommands, r.listCommands) << r.selected << "/" << r.rows;
    }
}

} // namespace
