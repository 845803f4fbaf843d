#pragma once

// One run per site at a time, across processes.
//
// A transfer window, the scheduler and siteward-cli each take the site's
// lock before they touch its upload list and records, and keep it until
// they are done. The lock is an advisory flock() on a hidden file in the
// site folder, so the kernel drops it when its holder exits, however it
// ends; the holder writes its process id and name into the file so that a
// refused run can say who holds the site.

#include <QString>

class TSiteLock
{
public:
    TSiteLock() = default;
    ~TSiteLock();
    TSiteLock(const TSiteLock &) = delete;
    TSiteLock &operator=(const TSiteLock &) = delete;

    // Takes the lock of siteName without waiting. False when another
    // holder has it (Holder() then names it). When no lock file can be made
    // (a read-only site folder) the answer is true without a lock held:
    // nothing else can write the site there either.
    bool Acquire(const QString &siteName);
    void Release();
    bool Held() const { return m_fd >= 0; }

    // After a refused Acquire: "pid 1234 (siteward-cli)", or the reason the
    // lock could not be taken when it was not for another holder.
    const QString &Holder() const { return m_holder; }

    // The lock file of a site.
    static QString LockFileName(const QString &siteName);

private:
    int m_fd = -1;
    QString m_holder;
};
