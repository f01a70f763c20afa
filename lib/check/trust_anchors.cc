/*
 * One entry of trusted-keys or managed-keys: a domain name, numbers that fit
 * their DNSKEY fields, the initialization method of a managed key, base64
 * key data, and a warning for RSA keys with the public exponent 3.
 */
#include <strings.h>

#include <oru/base64.h>
#include <oru/logcode.h>

#include "check/internal.h"

namespace {

constexpr unsigned int KEY_DATA_CAPACITY = 4096;
constexpr uint32_t FLAGS_MAX = 0xffff;
constexpr uint32_t PROTOCOL_MAX = 0xff;
constexpr uint32_t ALGORITHM_MAX = 0xff;

/* RSA/MD5 and RSA/SHA-1 keys carry the exponent length in the first byte
 * (RFC 3110); 1 followed by 3 is the exponent 3. */
bool has_weak_exponent(uint32_t algorithm, const oru_region &data) {
	if (algorithm != 1 && algorithm != 5) return false;
	return data.length >= 2 && data.base[0] == 1 && data.base[1] == 3;
}

} // namespace

oru_result verify_trust_anchor(const cfg_obj *entry, bool managed, oru_log *logctx) {
	bool failed = false;
	uint32_t flags = cfg_obj_asuint32(cfg_tuple_get(entry, "flags"));
	uint32_t protocol = cfg_obj_asuint32(cfg_tuple_get(entry, "protocol"));
	uint32_t algorithm = cfg_obj_asuint32(cfg_tuple_get(entry, "algorithm"));
	const char *keyname = cfg_obj_asstring(cfg_tuple_get(entry, "name"));

	struct check_name name;
	oru_result result = check_parse_name(&name, keyname, 0);
	if (result != RESULT_SUCCESS) {
		cfg_obj_log(entry, logctx, LEVEL_WARNING, "bad key name: %s\n",
		            oru_result_totext(result));
		failed = true;
	}
	/* The range messages are warnings by level and still fail the entry. */
	if (flags > FLAGS_MAX) {
		cfg_obj_log(entry, logctx, LEVEL_WARNING, "flags too big: %u\n", flags);
		failed = true;
	}
	if (protocol > PROTOCOL_MAX) {
		cfg_obj_log(entry, logctx, LEVEL_WARNING, "protocol too big: %u\n", protocol);
		failed = true;
	}
	if (algorithm > ALGORITHM_MAX) {
		cfg_obj_log(entry, logctx, LEVEL_WARNING, "algorithm too big: %u\n", algorithm);
		failed = true;
	}
	if (managed) {
		const char *init = cfg_obj_asstring(cfg_tuple_get(entry, "init"));
		if (strcasecmp(init, "initial-key") != 0) {
			cfg_obj_log(entry, logctx, LEVEL_ERROR,
			            "managed key '%s': invalid initialization method '%s'", keyname,
			            init);
			failed = true;
		}
	}

	unsigned char storage[KEY_DATA_CAPACITY];
	oru_buffer buffer;
	oru__buffer_init(&buffer, storage, sizeof(storage));
	result = oru_base64_decodestring(cfg_obj_asstring(cfg_tuple_get(entry, "key")), &buffer);
	if (result != RESULT_SUCCESS) {
		/* Only the result's text: the key data is not repeated. */
		oru_log_writecode(logctx, "trust-anchor-bad-key-data", cfg_obj_file(entry),
		                  cfg_obj_line(entry), cfg_obj_column(entry), LEVEL_ERROR, "%s",
		                  oru_result_totext(result));
		return RESULT_FAILURE;
	}

	oru_region data;
	oru__buffer_usedregion(&buffer, &data);
	if (has_weak_exponent(algorithm, data))
		cfg_obj_log(entry, logctx, LEVEL_WARNING, "%s key '%s' has a weak exponent",
		            managed ? "managed" : "trusted", keyname);

	return failed ? RESULT_FAILURE : RESULT_SUCCESS;
}
