/*
 * AES block cipher for 128, 192 and 256 bit keys, with CBC, CBC-MAC, CTR and CCM built on it.
 * aes_key_setup expands the key into round key words, which the block, CBC and CTR functions take;
 * the CCM functions take the raw key and expand it themselves. Block and CBC calls go to aes_hw or
 * to the table code depending on one process-wide flag, and both get the same key words. CTR and
 * CCM reach that choice through aes_encrypt, and CCM joins a CBC-MAC over the plaintext with CTR
 * encryption.
 */
#include "aes.h"

#include <string.h>

#include "aes_hw.h"
#include "aes_tables.h"

#include <atomic>

namespace {

// Indexed by i / nk in aes_key_setup, which starts at 1, so entry 0 is not used; AES-128 goes up
// to entry 10.
const uint8_t kRcon[11] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Starts as whatever the processor check reports; aes_set_impl can change it later.
std::atomic<bool> useHw{aes_hw::available()};

inline bool hw()
{
    // Relaxed order is enough because the flag publishes no other data.
    return useHw.load(std::memory_order_relaxed);
}

// Also the key size check of this code: 0 means unsupported, and callers stop on it.
int roundsFor(int keysize)
{
    switch (keysize) {
    case 128: return 10;
    case 192: return 12;
    case 256: return 14;
    default: return 0;
    }
}

inline uint8_t sub(uint8_t b)
{
    // The high nibble picks the row and the low nibble the column: 0x53 reads row 5, column 3.
    return aes_sbox[b >> 4][b & 0x0f];
}

inline uint8_t invSub(uint8_t b)
{
    return aes_invsbox[b >> 4][b & 0x0f];
}

inline uint32_t subWord(uint32_t w)
{
    return (uint32_t)sub(w >> 24) << 24 | (uint32_t)sub((w >> 16) & 0xff) << 16 |
           (uint32_t)sub((w >> 8) & 0xff) << 8 | sub(w & 0xff);
}

inline uint32_t rotWord(uint32_t w)
{
    // Moves the top byte to the bottom: 0x01020304 becomes 0x02030401.
    return w << 8 | w >> 24;
}

// The state is kept as the 16 input bytes: column c, row r at s[4c + r].
inline void addRoundKey(uint8_t s[16], const uint32_t *w)
{
    for (int c = 0; c < 4; ++c) {
        s[4 * c] ^= (uint8_t)(w[c] >> 24);
        s[4 * c + 1] ^= (uint8_t)(w[c] >> 16);
        s[4 * c + 2] ^= (uint8_t)(w[c] >> 8);
        s[4 * c + 3] ^= (uint8_t)w[c];
    }
}

// Byte r of the round key word of column c.
inline uint8_t keyByte(const uint32_t *w, int c, int r)
{
    return uint8_t(w[c] >> (24 - 8 * r));
}

// One full cipher round: SubBytes and ShiftRows (row r moves left by r
// columns), MixColumns and AddRoundKey, column by column into t.
inline void encRound(const uint8_t s[16], uint8_t t[16], const uint32_t *w)
{
    // Row r of output column c comes from input column (c + r) mod 4, so column 3 takes its row 2
    // byte from column 1. Since s is read across columns while t is written, the two must not
    // overlap.
    for (int c = 0; c < 4; ++c) {
        uint8_t a0 = sub(s[4 * c]);
        uint8_t a1 = sub(s[4 * ((c + 1) & 3) + 1]);
        uint8_t a2 = sub(s[4 * ((c + 2) & 3) + 2]);
        uint8_t a3 = sub(s[4 * ((c + 3) & 3) + 3]);
        t[4 * c] = gf_mul[a0][GF_X2] ^ gf_mul[a1][GF_X3] ^ a2 ^ a3 ^ keyByte(w, c, 0);
        t[4 * c + 1] = a0 ^ gf_mul[a1][GF_X2] ^ gf_mul[a2][GF_X3] ^ a3 ^ keyByte(w, c, 1);
        t[4 * c + 2] = a0 ^ a1 ^ gf_mul[a2][GF_X2] ^ gf_mul[a3][GF_X3] ^ keyByte(w, c, 2);
        t[4 * c + 3] = gf_mul[a0][GF_X3] ^ a1 ^ a2 ^ gf_mul[a3][GF_X2] ^ keyByte(w, c, 3);
    }
}

// The last round has no MixColumns.
inline void encLastRound(const uint8_t s[16], uint8_t t[16], const uint32_t *w)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[4 * c + r] = sub(s[4 * ((c + r) & 3) + r]) ^ keyByte(w, c, r);
}

// One inverse round: InvShiftRows and InvSubBytes, AddRoundKey, InvMixColumns.
inline void decRound(const uint8_t s[16], uint8_t t[16], const uint32_t *w)
{
    // The key is added before the column mixing is undone, which lets decryption use the
    // encryption key words unchanged, only in reverse order. The mask also wraps negative columns:
    // for c = 0, (c - 1) & 3 is 3.
    for (int c = 0; c < 4; ++c) {
        uint8_t a0 = invSub(s[4 * c]) ^ keyByte(w, c, 0);
        uint8_t a1 = invSub(s[4 * ((c - 1) & 3) + 1]) ^ keyByte(w, c, 1);
        uint8_t a2 = invSub(s[4 * ((c - 2) & 3) + 2]) ^ keyByte(w, c, 2);
        uint8_t a3 = invSub(s[4 * ((c - 3) & 3) + 3]) ^ keyByte(w, c, 3);
        t[4 * c] = gf_mul[a0][GF_X14] ^ gf_mul[a1][GF_X11] ^ gf_mul[a2][GF_X13] ^ gf_mul[a3][GF_X9];
        t[4 * c + 1] = gf_mul[a0][GF_X9] ^ gf_mul[a1][GF_X14] ^ gf_mul[a2][GF_X11] ^ gf_mul[a3][GF_X13];
        t[4 * c + 2] = gf_mul[a0][GF_X13] ^ gf_mul[a1][GF_X9] ^ gf_mul[a2][GF_X14] ^ gf_mul[a3][GF_X11];
        t[4 * c + 3] = gf_mul[a0][GF_X11] ^ gf_mul[a1][GF_X13] ^ gf_mul[a2][GF_X9] ^ gf_mul[a3][GF_X14];
    }
}

// Closing step of decryption: no InvMixColumns, because the last encryption round had no
// MixColumns to undo.
inline void decLastRound(const uint8_t s[16], uint8_t t[16], const uint32_t *w)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[4 * c + r] = invSub(s[4 * ((c - r) & 3) + r]) ^ keyByte(w, c, r);
}

// CBC-MAC over a stream of bytes, zero-padding the current block on flush.
struct MacState {
    // Running MAC value; after the final flush it holds the full 16-byte tag.
    uint8_t x[16];
    uint8_t buf[16];
    // Bytes waiting in buf, 0 to 15 between calls, because feed empties a full block at once.
    size_t pos;
    // Borrowed key schedule, which must outlive this state.
    const uint32_t *w;
    int keysize;

    void block()
    {
        // xor_buf changes its second argument, so this folds the waiting block into x before x is
        // encrypted in place.
        xor_buf(buf, x, 16);
        aes_encrypt(x, x, w, keysize);
        pos = 0;
    }
    void feed(const uint8_t *p, size_t n)
    {
        while (n) {
            // Takes what fits in the current block: with pos 10 and 20 bytes given, 6 complete the
            // block and the other 14 start the next.
            size_t take = 16 - pos < n ? 16 - pos : n;
            memcpy(buf + pos, p, take);
            pos += take;
            p += take;
            n -= take;
            if (pos == 16)
                block();
        }
    }
    void flush()
    {
        // On a block boundary there is nothing to pad, and no extra zero block may enter the MAC.
        if (pos) {
            memset(buf + pos, 0, 16 - pos);
            block();
        }
    }
};

bool ccmLimitsOk(uint32_t payload_len, uint32_t assoc_len, uint32_t nonce_len, uint32_t mac_len, int keysize)
{
    // The nonce and the length field share 15 bytes, so 7 to 13 nonce bytes leave q between 8 and
    // 2.
    if (nonce_len < 7 || nonce_len > 13 || assoc_len > AES_CCM_MAX_ASSOC_LEN)
        return false;
    // The tag length is stored in the first MAC block as (mac_len - 2) / 2, which can express only
    // even values.
    if (mac_len < 4 || mac_len > 16 || (mac_len & 1))
        return false;
    if (!roundsFor(keysize))
        return false;
    uint32_t q = 15 - nonce_len;
    // The payload length must fit in q bytes: a 13-byte nonce gives q = 2 and fewer than 65536
    // bytes. From q = 4 on a 32-bit length fits anyway, and the shift by 32 or more, undefined for
    // this type, is skipped.
    return q >= 4 || payload_len < (1u << (8 * q));
}

// Counter block A_i: flags (q - 1), the nonce, then i in q big-endian bytes.
void ccmCounter(uint8_t a[16], const uint8_t *nonce, uint32_t nonce_len, uint32_t i)
{
    uint32_t q = 15 - nonce_len;
    memset(a, 0, 16);
    a[0] = (uint8_t)(q - 1);
    memcpy(a + 1, nonce, nonce_len);
    // i has only four bytes; higher counter bytes stay zero from the memset, and shifting further
    // would be undefined.
    for (uint32_t k = 0; k < q && k < 4; ++k)
        a[15 - k] = (uint8_t)(i >> (8 * k));
}

// The unencrypted tag T over the formatted B0, associated data and payload.
void ccmMac(uint8_t tag[16], const uint8_t *payload, uint32_t payload_len, const uint8_t *assoc,
            uint32_t assoc_len, const uint8_t *nonce, uint32_t nonce_len, uint32_t mac_len, const uint32_t *w,
            int keysize)
{
    uint32_t q = 15 - nonce_len;
    // Zeroing makes the chain start from an all-zero value, as CBC-MAC in CCM requires.
    MacState m{};
    m.w = w;
    m.keysize = keysize;
    uint8_t b0[16] = {0};
    // Flags byte: bit 6 tells that associated data follows, then come the coded tag length and q -
    // 1. With associated data, an 8-byte tag and a 13-byte nonce it is 0x40 | 0x18 | 0x01 = 0x59.
    b0[0] = (uint8_t)((assoc_len ? 0x40 : 0) | ((mac_len - 2) / 2) << 3 | (q - 1));
    memcpy(b0 + 1, nonce, nonce_len);
    for (uint32_t k = 0; k < q && k < 4; ++k)
        b0[15 - k] = (uint8_t)(payload_len >> (8 * k));
    m.feed(b0, 16);
    if (assoc_len) {
        // The length goes in front of the associated data as two big-endian bytes, and both are
        // padded together so that the payload starts on a new block.
        uint8_t alen[2] = {(uint8_t)(assoc_len >> 8), (uint8_t)assoc_len};
        m.feed(alen, 2);
        m.feed(assoc, assoc_len);
        m.flush();
    }
    m.feed(payload, payload_len);
    m.flush();
    // All 16 bytes are copied; the callers use only the first mac_len.
    memcpy(tag, m.x, 16);
}

// XORs the input with encrypted counter blocks and leaves ctr advanced by one for each block used.
// Bytes are handled one at a time at equal offsets, so out may be the same buffer as in.
void ctrFrom(const uint8_t *in, size_t len, uint8_t *out, const uint32_t *w, int keysize, uint8_t ctr[16])
{
    uint8_t ks[16];
    size_t off = 0;
    while (off < len) {
        aes_encrypt(ctr, ks, w, keysize);
        // A short last block uses only the start of the key stream and drops the rest; a 20-byte
        // input takes 16 and then 4.
        size_t n = len - off < 16 ? len - off : 16;
        for (size_t i = 0; i < n; ++i)
            out[off + i] = in[off + i] ^ ks[i];
        // The carry may run through all 16 bytes. In CCM it stays out of the nonce, because
        // ccmLimitsOk keeps the block count far below what q bytes can hold.
        increment_iv(ctr, 16);
        off += n;
    }
}

// CBC encryption; each ciphertext block goes to out when given, the last
// one (the IV for no input) to last.
int cbcChain(const uint8_t *in, size_t len, uint8_t *out, uint8_t last[16], const uint32_t *key, int keysize,
             const uint8_t *iv)
{
    // There is no padding here, so a length that is not a multiple of the block size is refused
    // before anything is written.
    if (len % AES_BLOCK_SIZE || !roundsFor(keysize))
        return 0;
    if (hw()) {
        aes_hw::encryptCbc(in, len, out, last, key, roundsFor(keysize), iv);
        return 1;
    }
    memcpy(last, iv, 16);
    for (size_t off = 0; off < len; off += 16) {
        // last holds the previous ciphertext block, or the IV at first. The input block is
        // consumed before out is written, so this loop can encrypt in place.
        xor_buf(in + off, last, 16);
        aes_encrypt(last, last, key, keysize);
        if (out)
            memcpy(out + off, last, 16);
    }
    return 1;
}

} // namespace

extern "C" {

int aes_set_impl(int impl)
{
    // Any value but AES_IMPL_TABLE asks for the hardware, which is used only if present; the
    // return value tells which one is now in force.
    useHw.store(impl == AES_IMPL_TABLE ? false : aes_hw::available(), std::memory_order_relaxed);
    return hw() ? AES_IMPL_HW : AES_IMPL_TABLE;
}

void xor_buf(const uint8_t in[], uint8_t out[], size_t len)
{
    for (size_t i = 0; i < len; ++i)
        out[i] ^= in[i];
}

void increment_iv(uint8_t iv[], int counter_size)
{
    // The counter is big-endian in the last counter_size bytes of a 16-byte block. A byte that
    // wraps to 0 carries to the left, so 00 ff becomes 01 00; a full overflow wraps to zero and
    // leaves the bytes before the counter alone.
    for (int idx = 15; idx >= 16 - counter_size && idx >= 0; --idx) {
        if (++iv[idx] != 0)
            break;
    }
}

void aes_key_setup(const uint8_t key[], uint32_t w[], int keysize)
{
    int nr = roundsFor(keysize);
    if (!nr || !key || !w)
        return;
    int nk = keysize / 32;
    // One four-word round key per round plus the initial one: 44, 52 or 60 words, which w must
    // have room for. A bad key size or a null pointer leaves w untouched.
    int words = 4 * (nr + 1);
    for (int i = 0; i < nk; ++i)
        w[i] = (uint32_t)key[4 * i] << 24 | (uint32_t)key[4 * i + 1] << 16 | (uint32_t)key[4 * i + 2] << 8 |
               key[4 * i + 3];
    // Each word is the one nk places back XORed with the previous word, which is first transformed
    // at every multiple of nk. 256-bit keys (nk = 8) get an extra substitution halfway, at words
    // 12, 20 and so on.
    for (int i = nk; i < words; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0)
            t = subWord(rotWord(t)) ^ (uint32_t)kRcon[i / nk] << 24;
        else if (nk > 6 && i % nk == 4)
            t = subWord(t);
        w[i] = w[i - nk] ^ t;
    }
}

void aes_encrypt(const uint8_t in[], uint8_t out[], const uint32_t key[], int keysize)
{
    int nr = roundsFor(keysize);
    if (!nr)
        return;
    if (hw()) {
        aes_hw::encryptBlock(in, out, key, nr);
        return;
    }
    uint8_t s[16], t[16];
    // Working on a local copy lets in and out be the same buffer here, which the MAC and CBC code
    // rely on.
    memcpy(s, in, 16);
    addRoundKey(s, key);
    // Two rounds per pass, from s to t and back, save a copy. The round count is even for each key
    // size, so the last round is the second of its pass and the result ends in s: with 10 rounds,
    // the pass at round 9 finishes with round 10.
    for (int round = 1; round < nr; round += 2) {
        encRound(s, t, key + 4 * round);
        if (round + 1 < nr)
            encRound(t, s, key + 4 * (round + 1));
        else
            encLastRound(t, s, key + 4 * nr);
    }
    memcpy(out, s, 16);
}

void aes_decrypt(const uint8_t in[], uint8_t out[], const uint32_t key[], int keysize)
{
    int nr = roundsFor(keysize);
    if (!nr)
        return;
    if (hw()) {
        aes_hw::decryptBlock(in, out, key, nr);
        return;
    }
    uint8_t s[16], t[16];
    memcpy(s, in, 16);
    addRoundKey(s, key + 4 * nr);
    // Runs the key schedule backwards from round nr - 1. That start is odd, so the pass at round 1
    // ends with decLastRound and the first four key words, again leaving the result in s.
    for (int round = nr - 1; round > 0; round -= 2) {
        decRound(s, t, key + 4 * round);
        if (round - 1 > 0)
            decRound(t, s, key + 4 * (round - 1));
        else
            decLastRound(t, s, key);
    }
    memcpy(out, s, 16);
}

int aes_encrypt_cbc(const uint8_t in[], size_t in_len, uint8_t out[], const uint32_t key[], int keysize,
                    const uint8_t iv[])
{
    uint8_t last[16];
    return cbcChain(in, in_len, out, last, key, keysize, iv);
}

int aes_encrypt_cbc_mac(const uint8_t in[], size_t in_len, uint8_t out[], const uint32_t key[], int keysize,
                        const uint8_t iv[])
{
    uint8_t last[16];
    // With no output buffer only the final chain block is kept; out receives 16 bytes, or nothing
    // on failure.
    if (!cbcChain(in, in_len, nullptr, last, key, keysize, iv))
        return 0;
    memcpy(out, last, 16);
    return 1;
}

int aes_decrypt_cbc(const uint8_t in[], size_t in_len, uint8_t out[], const uint32_t key[], int keysize,
                    const uint8_t iv[])
{
    if (in_len % AES_BLOCK_SIZE || !roundsFor(keysize))
        return 0;
    if (hw()) {
        aes_hw::decryptCbc(in, in_len, out, key, roundsFor(keysize), iv);
        return 1;
    }
    uint8_t prev[16], cur[16], plain[16];
    memcpy(prev, iv, 16);
    for (size_t off = 0; off < in_len; off += 16) {
        memcpy(cur, in + off, 16); // saved first: out may be in
        aes_decrypt(cur, plain, key, keysize);
        // The decrypted block still carries the XOR with the previous ciphertext block, or with
        // the IV for the first; this removes it.
        xor_buf(prev, plain, 16);
        memcpy(out + off, plain, 16);
        memcpy(prev, cur, 16);
    }
    return 1;
}

void aes_encrypt_ctr(const uint8_t in[], size_t in_len, uint8_t out[], const uint32_t key[], int keysize,
                     const uint8_t iv[])
{
    if (!roundsFor(keysize))
        return;
    uint8_t ctr[16];
    // The counter runs in a copy, so the caller's iv does not move on; a message split over
    // several calls needs an advanced iv for each part.
    memcpy(ctr, iv, 16);
    ctrFrom(in, in_len, out, key, keysize, ctr);
}

void aes_decrypt_ctr(const uint8_t in[], size_t in_len, uint8_t out[], const uint32_t key[], int keysize,
                     const uint8_t iv[])
{
    // XORing with the same key stream a second time restores the input, so the block cipher runs
    // only in its encrypting direction.
    aes_encrypt_ctr(in, in_len, out, key, keysize, iv);
}

int aes_encrypt_ccm(const uint8_t payload[], uint32_t payload_len, const uint8_t assoc[], uint32_t assoc_len,
                    const uint8_t nonce[], uint32_t nonce_len, uint8_t out[], uint32_t *out_len,
                    uint32_t mac_len, const uint8_t key[], int keysize)
{
    if (!ccmLimitsOk(payload_len, assoc_len, nonce_len, mac_len, keysize) || !nonce || !out || !out_len || !key)
        return 0;
    if ((payload_len && !payload) || (assoc_len && !assoc))
        return 0;
    uint32_t w[AES_MAX_SCHEDULE_WORDS];
    aes_key_setup(key, w, keysize);

    uint8_t tag[16];
    // The MAC covers the plaintext, so it must be computed before ctrFrom writes to out, which may
    // be the payload buffer.
    ccmMac(tag, payload, payload_len, assoc, assoc_len, nonce, nonce_len, mac_len, w, keysize);

    uint8_t ctr[16], s0[16];
    // Counter 0 is kept for masking the tag and the payload starts at counter 1, so no key stream
    // is used twice. The masked tag follows the ciphertext, so out needs payload_len + mac_len
    // bytes.
    ccmCounter(ctr, nonce, nonce_len, 0);
    aes_encrypt(ctr, s0, w, keysize);
    ccmCounter(ctr, nonce, nonce_len, 1);
    ctrFrom(payload, payload_len, out, w, keysize, ctr);
    for (uint32_t i = 0; i < mac_len; ++i)
        out[payload_len + i] = tag[i] ^ s0[i];
    *out_len = payload_len + mac_len;
    return 1;
}

int aes_decrypt_ccm(const uint8_t ciphertext[], uint32_t ciphertext_len, const uint8_t assoc[],
                    uint32_t assoc_len, const uint8_t nonce[], uint32_t nonce_len, uint8_t plaintext[],
                    uint32_t *plaintext_len, uint32_t mac_len, int *mac_auth, const uint8_t key[], int keysize)
{
    // Checked before the subtraction below, which would otherwise wrap for an input shorter than
    // its tag.
    if (ciphertext_len < mac_len || !ciphertext || !nonce || !plaintext || !plaintext_len || !key)
        return 0;
    uint32_t payload_len = ciphertext_len - mac_len;
    if (!ccmLimitsOk(payload_len, assoc_len, nonce_len, mac_len, keysize) || (assoc_len && !assoc))
        return 0;
    uint32_t w[AES_MAX_SCHEDULE_WORDS];
    aes_key_setup(key, w, keysize);

    uint8_t ctr[16], s0[16], tag[16];
    ccmCounter(ctr, nonce, nonce_len, 0);
    aes_encrypt(ctr, s0, w, keysize);
    ccmCounter(ctr, nonce, nonce_len, 1);
    // Decryption comes first because the tag is computed over the plaintext.
    ctrFrom(ciphertext, payload_len, plaintext, w, keysize, ctr);
    *plaintext_len = payload_len;

    // The tag result is reported only through mac_auth: a mismatch sets it to 0 and clears the
    // plaintext, yet the function still returns 1 and plaintext_len keeps its value. Callers must
    // therefore test mac_auth as well as the return value.
    if (mac_auth) {
        ccmMac(tag, plaintext, payload_len, assoc, assoc_len, nonce, nonce_len, mac_len, w, keysize);
        uint8_t diff = 0;
        // Collects the differences of all tag bytes without leaving early, so the running time
        // does not show where the first mismatch is.
        for (uint32_t i = 0; i < mac_len; ++i)
            diff |= (uint8_t)(tag[i] ^ s0[i] ^ ciphertext[payload_len + i]);
        *mac_auth = diff == 0;
        if (diff)
            memset(plaintext, 0, payload_len);
    }
    return 1;
}

} // extern "C"
