#pragma once

// What the password prompt gives back, and what it does to the site.
//
// Cancelled, the answer is an empty user name and password, and a caller
// starts no connection without a user name. Accepted, the typed login is
// used for this connection; with the save box checked it also becomes the
// site's stored login and the site file is written.

#include "sync/run/run_events.h"

#include <optional>

class TSiteInfo;

// The login the prompt answers: empty when not accepted.
TCredentials PasswordAnswer(bool accepted, const QString &user, const QString &password,
                            bool save);

// The answer as a run takes it (TUploadRun::AnswerCredentials): nothing
// when there is no user name to log in with.
std::optional<TCredentials> CredentialsToConnect(const TCredentials &answer);

// Stores an accepted answer whose save box was checked in site and writes
// the site file. True when nothing had to be saved or the save worked.
bool StoreAnsweredLogin(TSiteInfo &site, const TCredentials &answer);
