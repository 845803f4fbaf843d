#pragma once

// What every fuzz target shares: a QCoreApplication with the program's
// folders in a private temporary directory, scratch files for readers that
// take a file name, and a check that stops the run with a message (libFuzzer
// records the input that did it).

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// Called from LLVMFuzzerInitialize; safe to call more than once.
void FuzzInit();

// The private directory (ends with "/").
QString FuzzDirectory();

// Writes bytes to a file of the private directory and returns its path.
QString FuzzWriteFile(const QString &name, const uint8_t *data, size_t size);
QString FuzzWriteFile(const QString &name, const QByteArray &bytes);

// Reports a broken invariant and aborts.
[[noreturn]] void FuzzFail(const char *what, const QString &detail);

#define FUZZ_CHECK(condition, detail)                                          \
    do {                                                                       \
        if (!(condition))                                                      \
            FuzzFail(#condition, (detail));                                    \
    } while (0)

// Input cut into parts at a separator byte (the parts never contain it).
QList<QByteArray> FuzzSplit(const uint8_t *data, size_t size, char separator);

// True when text holds a character below 0x20 or DEL.
bool FuzzHasControl(const QString &text);

// True when the environment variable FUZZ_SKIP_KNOWN (comma-separated tags)
// names tag: a finding reported but not yet fixed, whose inputs a target
// then leaves out so a run can look past it. Known tags:
//   record-comma   names with "," in ".ldr"/".rdr" records
//   date-comma     listing dates holding ","
bool FuzzSkipKnown(const char *tag);
