#pragma once

// The listing format a server speaks. The ordinals are stored and compared
// by number elsewhere, so the order is fixed: append, never insert.
enum TMFtpServerType {
    ftpstAutoDetect = 0,
    ftpstDefault = 1,
    ftpstUNIX = 2,
    ftpstULTRIX = 3,
    ftpstClix = 4,
    ftpstChameleon = 5,
    ftpstNCSA = 6,
    ftpstQVT = 7,
    ftpstBSD = 8,
    ftpstSunOS = 9,
    ftpstVmsMultinet = 10,
    ftpstVmsUcx = 11,
    ftpstMVS = 12,
    ftpstVM = 13,
    ftpstVMVPS = 14,
    ftpstMSFTP = 15,
    ftpstNetTerm = 16,
    ftpstServU = 17,
    ftpstWFTPD = 18,
    ftpWarFTPD = 19,
    ftpstNetware = 20,
    ftpstNetPresenz = 21,
};

inline constexpr int TMFtpServerTypeCount = 22;
