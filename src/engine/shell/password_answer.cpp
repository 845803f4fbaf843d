/*
 * Turns the password prompt's result into credentials, drops answers without a user name, and
 * writes a login marked for saving into the site file.
 */
#include "shell/password_answer.h"

#include "settings/site_info.h"

TCredentials PasswordAnswer(bool accepted, const QString &user, const QString &password,
                            bool save)
{
    if (!accepted)
        return {};
    return {user, password, save};
}

std::optional<TCredentials> CredentialsToConnect(const TCredentials &answer)
{
    if (answer.User.isEmpty())
        return std::nullopt;
    return answer;
}

bool StoreAnsweredLogin(TSiteInfo &site, const TCredentials &answer)
{
    // An answer not marked for saving leaves the site untouched and counts as success.
    if (!answer.SavePassword)
        return true;
    site.savepasswd = true;
    site.user = answer.User;
    site.passwd = answer.Password;
    return site.Save();
}
