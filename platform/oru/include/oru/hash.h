/*
 * FNV-1a, the hash of the layers' tables of names and keys: a step per
 * byte, over a whole text or a run of bytes. Callers that take a table slot
 * from the low bits mix the result further themselves. And the probe of
 * those open-addressing tables. For the C++ sources of the layers; no
 * installed header includes it.
 */
#ifndef ORU_HASH_H
#define ORU_HASH_H 1

#include <stddef.h>
#include <stdint.h>

#include <oru/ascii.h>

inline constexpr uint32_t ORU_FNV32_BASIS = 2166136261u;
inline constexpr uint32_t ORU_FNV32_PRIME = 16777619u;
inline constexpr uint64_t ORU_FNV64_BASIS = 14695981039346656037ull;
inline constexpr uint64_t ORU_FNV64_PRIME = 1099511628211ull;

constexpr uint32_t oru_fnv32_step(uint32_t h, unsigned char byte) {
	return (h ^ byte) * ORU_FNV32_PRIME;
}

constexpr uint64_t oru_fnv64_step(uint64_t h, unsigned char byte) {
	return (h ^ byte) * ORU_FNV64_PRIME;
}

/* Over 'size' bytes, continuing from h (ORU_FNV32_BASIS to start). */
inline uint32_t oru_fnv32_bytes(uint32_t h, const void *data, size_t size) {
	const unsigned char *bytes = static_cast<const unsigned char *>(data);
	for (size_t i = 0; i < size; i++)
		h = oru_fnv32_step(h, bytes[i]);
	return h;
}

/* Over a NUL-terminated text. */
constexpr uint32_t oru_fnv32_text(const char *text) {
	uint32_t h = ORU_FNV32_BASIS;
	for (; *text != '\0'; text++)
		h = oru_fnv32_step(h, static_cast<unsigned char>(*text));
	return h;
}

/* Over a NUL-terminated text with its ASCII letters in lower case: names
 * that compare without regard to case hash alike. */
constexpr uint32_t oru_fnv32_text_folded(const char *text) {
	uint32_t h = ORU_FNV32_BASIS;
	for (; *text != '\0'; text++)
		h = oru_fnv32_step(h, oru_ascii_lower(static_cast<unsigned char>(*text)));
	return h;
}

inline uint64_t oru_fnv64_bytes(uint64_t h, const void *data, size_t size) {
	const unsigned char *bytes = static_cast<const unsigned char *>(data);
	for (size_t i = 0; i < size; i++)
		h = oru_fnv64_step(h, bytes[i]);
	return h;
}

constexpr uint64_t oru_fnv64_text(const char *text) {
	uint64_t h = ORU_FNV64_BASIS;
	for (; *text != '\0'; text++)
		h = oru_fnv64_step(h, static_cast<unsigned char>(*text));
	return h;
}

/*
 * Linear probing in a table of a power-of-two number of slots ('mask' is
 * that number less one): the first slot, from the hash's home slot onward
 * and round the table, for which stop(slot) is true. A lookup stops at its
 * key or at an empty slot, an insertion at an empty slot; the table must
 * keep a slot free so that every walk stops.
 */
template <typename Stop> constexpr size_t oru_probe(size_t hash, size_t mask, Stop stop) {
	size_t slot = hash & mask;
	while (!stop(slot))
		slot = (slot + 1) & mask;
	return slot;
}

/* The home slot of a 32-bit hash in a table of n slots (any number): the
 * hash scaled to the table, so its high bits choose. */
constexpr uint32_t oru_home(uint32_t hash, uint32_t n) {
	return static_cast<uint32_t>((static_cast<uint64_t>(hash) * n) >> 32);
}

/* Slots for 'count' keys, so that a table stays at most four-fifths full. */
constexpr uint32_t oru_slots_for(uint32_t count) {
	uint64_t n = static_cast<uint64_t>(count) * 5 / 4 + 1;
	return n < 16 ? 16 : n > UINT32_MAX / 2 ? UINT32_MAX / 2 : static_cast<uint32_t>(n);
}

/* The same walk in a table of any number of slots, from a home slot the
 * caller maps the hash to (oru_home). */
template <typename Stop> constexpr size_t oru_probe_from(size_t home, size_t slots, Stop stop) {
	size_t slot = home;
	while (!stop(slot))
		slot = slot + 1 == slots ? 0 : slot + 1;
	return slot;
}

#endif
