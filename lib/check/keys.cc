/*
 * Key statements: one key's algorithm and secret (exported as
 * tolm9_check_key), and a scope's list of keys, whose names must be domain
 * names defined once; the list fills the key-name table servers look in.
 */
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <oru/base64.h>
#include <oru/parse.h>
#include <tolm9/check.h>

#include "check/internal.h"

namespace {

struct hmac_algorithm {
	const char *name;
	uint16_t digest_bits; /* 0: the name takes no "-BITS" suffix */
};

/* Searched in order; the first row that accepts the text decides. The
 * sig-alg.reg.int names are reached because "hmac-md5" refuses a text that
 * goes on with ".". */
constexpr hmac_algorithm hmac_algorithms[] = {
    {"hmac-md5", 128},
    {"hmac-md5.sig-alg.reg.int", 0},
    {"hmac-md5.sig-alg.reg.int.", 0},
    {"hmac-sha1", 160},
    {"hmac-sha224", 224},
    {"hmac-sha256", 256},
    {"hmac-sha384", 384},
    {"hmac-sha512", 512},
    {nullptr, 0},
};

constexpr unsigned int SECRET_CAPACITY = 1024;
constexpr uint16_t DIGEST_FLOOR = 80;
constexpr unsigned int KEY_TYPE = 1;

/* The decoded secret is only validated; do not leave it on the stack. */
void wipe(unsigned char *bytes, size_t length) {
	volatile unsigned char *p = bytes;
	while (length-- > 0)
		*p++ = 0;
}

/* The digest length after "NAME-". */
oru_result verify_digest_bits(const cfg_obj *algobj, const char *keyname, const char *digits,
                              uint16_t size, oru_log *logctx) {
	uint16_t bits = 0;
	uint16_t half = size / 2;
	oru_result result = oru_parse_uint16(&bits, digits, 10);
	if (result == RESULT_RANGE || (result == RESULT_SUCCESS && bits > size)) {
		cfg_obj_log(algobj, logctx, LEVEL_ERROR, "key '%s' digest-bits too large [%u..%u]",
		            keyname, static_cast<unsigned int>(half),
		            static_cast<unsigned int>(size));
		return RESULT_RANGE;
	}
	if (result != RESULT_SUCCESS) {
		cfg_obj_log(algobj, logctx, LEVEL_ERROR, "key '%s': unable to parse digest-bits",
		            keyname);
		return result;
	}
	if (bits % 8 != 0) {
		cfg_obj_log(algobj, logctx, LEVEL_ERROR, "key '%s' digest-bits not multiple of 8",
		            keyname);
		return RESULT_RANGE;
	}
	if (bits < half || bits < DIGEST_FLOOR)
		cfg_obj_log(algobj, logctx, LEVEL_WARNING, "key '%s' digest-bits too small [<%u]",
		            keyname, static_cast<unsigned int>(half));
	return RESULT_SUCCESS;
}

/* Stores one key name; RESULT_EXISTS (after reporting it) for a repeat. */
oru_result register_key_name(const cfg_obj *key, const char *keyname, const dns_name *name,
                             oru_symtab *symtab, oru_mem *mctx, oru_log *logctx) {
	char text[DNS_NAME_FORMATSIZE];
	dns_name_format(name, text, sizeof(text));
	char *copy = oru_mem_strdup(mctx, text);
	if (copy == nullptr) return RESULT_NOMEMORY;

	oru_result result =
	    oru_symtab_define(symtab, copy, KEY_TYPE, const_cast<cfg_obj *>(key), 0);
	if (result == RESULT_SUCCESS) return RESULT_SUCCESS; /* the table owns the copy */
	if (result == RESULT_EXISTS) {
		/* The table holds the printed name, so look that up, not the text
		 * as written ("k." and "k" are one key). */
		void *symvalue = nullptr;
		if (oru_symtab_lookup(symtab, copy, KEY_TYPE, &symvalue) != 0)
			oru_error_runtimecheck(
			    CHECK_SOURCE, __LINE__,
			    "oru_symtab_lookup(symtab, keyname, 1, &symvalue) == 0");
		const cfg_obj *first = static_cast<const cfg_obj *>(symvalue);
		cfg_obj_log(key, logctx, LEVEL_ERROR,
		            "key '%s': already exists previous definition: %s:%u", keyname,
		            check_file_or_unknown(first), cfg_obj_line(first));
	}
	oru_mem_free(mctx, copy);
	return result;
}

} // namespace

oru_result tolm9_check_key(const cfg_obj *key, oru_log *logctx) {
	CHECK_REQUIRE(key != nullptr, "key != ((void *)0)");
	const char *keyname = cfg_obj_asstring(cfg_map_getname(key));
	const cfg_obj *algobj = nullptr;
	const cfg_obj *secretobj = nullptr;
	(void)cfg_map_get(key, "algorithm", &algobj);
	(void)cfg_map_get(key, "secret", &secretobj);
	if (algobj == nullptr || secretobj == nullptr) {
		/* Unless they may be in an include of the key that was not read. */
		if (!cfg_map_unread(key))
			cfg_obj_log(key, logctx, LEVEL_ERROR,
			            "key '%s' must have both 'secret' and 'algorithm' defined",
			            keyname);
		return RESULT_FAILURE;
	}

	unsigned char secret[SECRET_CAPACITY];
	oru_buffer buffer;
	oru__buffer_init(&buffer, secret, sizeof(secret));
	oru_result result = oru_base64_decodestring(cfg_obj_asstring(secretobj), &buffer);
	wipe(secret, sizeof(secret));
	if (result != RESULT_SUCCESS) {
		/* The result's text only: the secret never goes into a message. */
		cfg_obj_log(secretobj, logctx, LEVEL_ERROR, "bad secret '%s'",
		            oru_result_totext(result));
		return result;
	}

	const char *text = cfg_obj_asstring(algobj);
	for (const hmac_algorithm *row = hmac_algorithms; row->name != nullptr; row++) {
		size_t n = strlen(row->name);
		if (strncasecmp(text, row->name, n) != 0) continue;
		if (text[n] == '\0') return RESULT_SUCCESS;
		if (text[n] == '-' && row->digest_bits != 0)
			return verify_digest_bits(algobj, keyname, text + n + 1, row->digest_bits,
			                          logctx);
	}
	cfg_obj_log(algobj, logctx, LEVEL_ERROR, "unknown algorithm '%s'", text);
	return RESULT_NOTFOUND;
}

oru_result verify_key_list(const cfg_obj *keys, oru_symtab *symtab, oru_mem *mctx,
                           oru_log *logctx) {
	oru_result result = RESULT_SUCCESS;
	for (const cfg_listelt *elt = cfg_list_first(keys); elt != nullptr;
	     elt = cfg_list_next(elt)) {
		const cfg_obj *key = cfg_listelt_value(elt);
		const char *keyname = cfg_obj_asstring(cfg_map_getname(key));

		struct check_name name;
		oru_result tresult = check_parse_name(&name, keyname, 0);
		if (tresult != RESULT_SUCCESS) {
			cfg_obj_log(key, logctx, LEVEL_ERROR, "key '%s': bad key name", keyname);
			result = tresult;
			continue;
		}

		tresult = tolm9_check_key(key, logctx);
		if (tresult != RESULT_SUCCESS) return tresult;

		tresult = register_key_name(key, keyname, &name.name, symtab, mctx, logctx);
		if (tresult == RESULT_EXISTS)
			result = RESULT_EXISTS;
		else if (tresult != RESULT_SUCCESS)
			return tresult;
	}
	return result;
}
