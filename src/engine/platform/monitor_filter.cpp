/*
 * Maps the monitor's filter flags to an inotify watch mask and back: InotifyMask builds the
 * request for a watch, and WatchedChange sorts each event the kernel delivers.
 */
#include "platform/monitor_filter.h"

#include <sys/inotify.h>

namespace {

constexpr uint32_t NameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

} // namespace

uint32_t InotifyMask(TMonitorFilters filters, bool subTree)
{
    uint32_t mask = 0;
    if (filters & (moFilename | moDirName))
        mask |= NameEvents;
    if (filters & (moAttributes | moSecurity))
        mask |= IN_ATTRIB;
    if (filters & moSize)
        mask |= IN_MODIFY;
    if (filters & moLastWrite)
        mask |= IN_MODIFY | IN_ATTRIB;
    if (subTree)
        mask |= NameEvents;
    return mask;
}

bool WatchedChange(uint32_t eventMask, TMonitorFilters filters)
{
    // Name events are decided by IN_ISDIR alone: IN_CREATE|IN_ISDIR with only moFilename set
    // yields false.
    if (eventMask & NameEvents)
        return filters & ((eventMask & IN_ISDIR) ? moDirName : moFilename);
    if (eventMask & IN_MODIFY)
        return filters & (moSize | moLastWrite);
    if (eventMask & IN_ATTRIB)
        return filters & (moAttributes | moSecurity | moLastWrite);
    return false;
}
