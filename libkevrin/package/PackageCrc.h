#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320). The running value
// is taken as it is and the result is complemented, so a whole buffer is
// packageCrc32(0xFFFFFFFF, data, len). A length of 0 (or less) returns the
// complement of the value passed.
unsigned packageCrc32(unsigned crc, const unsigned char *data, int length);
