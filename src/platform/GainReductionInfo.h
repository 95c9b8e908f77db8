#pragma once

#include <cstdint>
#include <cstring>

// The VST3 gain-reduction extension that hosts query on the edit controller to show a plug-in's
// gain reduction in their own meters. Declared here with the same layout as the published
// interface: an FUnknown-shaped base (query, add a reference, release) and one method.
#if defined(_WIN32)
 #define Z47_VST3_CALL __stdcall
#else
 #define Z47_VST3_CALL
#endif

namespace platform
{
// Results of a VST3 interface query.
inline constexpr int32_t vst3ResultOk = 0;
inline constexpr int32_t vst3NoInterface = (int32_t) 0x80004002;

// A 16-byte VST3 interface ID. VST3 builds it from four 32-bit words; on Windows the bytes are in
// the COM GUID order (first word and the two halves of the second little-endian), elsewhere all
// four words are big-endian.
struct InterfaceId
{
    char bytes[16];

    bool matches (const char* other) const noexcept { return other != nullptr && std::memcmp (bytes, other, 16) == 0; }
};

constexpr InterfaceId makeInterfaceId (uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) noexcept
{
    const auto byte = [] (uint32_t word, int shift) { return (char) (uint8_t) ((word >> shift) & 0xffu); };
#if defined(_WIN32)
    return { { byte (l1, 0), byte (l1, 8), byte (l1, 16), byte (l1, 24),
               byte (l2, 16), byte (l2, 24), byte (l2, 0), byte (l2, 8),
               byte (l3, 24), byte (l3, 16), byte (l3, 8), byte (l3, 0),
               byte (l4, 24), byte (l4, 16), byte (l4, 8), byte (l4, 0) } };
#else
    return { { byte (l1, 24), byte (l1, 16), byte (l1, 8), byte (l1, 0),
               byte (l2, 24), byte (l2, 16), byte (l2, 8), byte (l2, 0),
               byte (l3, 24), byte (l3, 16), byte (l3, 8), byte (l3, 0),
               byte (l4, 24), byte (l4, 16), byte (l4, 8), byte (l4, 0) } };
#endif
}

// The root of every VST3 interface. No virtual destructor: the slot order is query, add, release.
struct UnknownInterface
{
    virtual int32_t Z47_VST3_CALL queryInterface (const char* interfaceId, void** object) = 0;
    virtual uint32_t Z47_VST3_CALL addRef() = 0;
    virtual uint32_t Z47_VST3_CALL release() = 0;

    static constexpr InterfaceId id = makeInterfaceId (0x00000000u, 0x00000000u, 0xC0000000u, 0x00000046u);

protected:
    ~UnknownInterface() = default;
};

// Gain reduction for the host's display: the current reduction in dB as a negative number.
struct IGainReductionInfo : UnknownInterface
{
    virtual double Z47_VST3_CALL getGainReductionValueInDb() = 0;

    static constexpr InterfaceId id = makeInterfaceId (0x8e3c292cu, 0x95924f9du, 0xb2590b1eu, 0x100e4198u);

protected:
    ~IGainReductionInfo() = default;
};
} // namespace platform
