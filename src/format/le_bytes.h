/*
 * le_bytes.h -- little-endian fields in a byte buffer, the one set of
 * helpers the record encoders and decoders are written with.
 *
 * Depends on nothing but the fixed-width integer types, so the program, the
 * builder and the tests can all include it.
 */
#ifndef FORMAT_LE_BYTES_H
#define FORMAT_LE_BYTES_H

#include <stdint.h>

static inline uint16_t LeGet16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

static inline uint32_t LeGet32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline void LePut16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static inline void LePut32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

#endif
