#pragma once

#include <QtGlobal>

// AES-128 block cipher (FIPS-197), encryption only, in place.
class AES
{
public:
    static constexpr int BlockSize = 16;
    static constexpr int KeySize = 16;

    AES() = default;
    virtual ~AES() = default;

    // Reloads the tables and expands `key` (16 bytes) into the round keys.
    void setKey(const uchar* key);
    void encryptBlock(uchar* block) const;
    // Encrypts whole blocks in place (ECB). The length is rounded up to a multiple of 16, so the
    // buffer must reach that far; a length of 0 means "up to and including the first zero byte";
    // a negative length does nothing.
    uchar* encrypt(uchar* data, int length) const;

private:
    uchar sbox[256] = {};
    uchar invSbox[256] = {};
    uchar roundKeys[176] = {};
};

// The cipher the link code uses: owns one AES, replaced by every new key.
class AESCrypt
{
public:
    AESCrypt() = default;
    AESCrypt(const AESCrypt&) = delete;
    AESCrypt& operator=(const AESCrypt&) = delete;
    virtual ~AESCrypt();

    void setKey(const uchar* key);
    bool hasKey() const { return cipher != nullptr; }
    // Returns `data`, or null (leaving the data alone) when no key has been set yet.
    uchar* encrypt(uchar* data, int length) const;

private:
    AES* cipher = nullptr;
};
