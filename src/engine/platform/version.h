#pragma once

// The banner shown in captions, reports and the command line's --version.
inline constexpr const char *VersionBanner = SITEWARD_VERSION_BANNER;
