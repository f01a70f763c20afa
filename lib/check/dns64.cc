/*
 * The `dns64` statements that apply to one view: an IPv6 prefix of a length
 * that the address layout of RFC 6052 allows, the access lists built once to
 * find their errors, and a suffix that leaves room for the prefix, the
 * embedded IPv4 address and the reserved octet.
 */
#include <stdio.h>
#include <string.h>

#include "check/internal.h"

namespace {

/* Prefix lengths allowed, and how many leading octets of the suffix they
 * cover: length / 8 + 5 up to 64 bits (the reserved octet at bits 64-71
 * counts), length / 8 + 4 for 96. */
struct dns64_prefix {
	unsigned int length;
	unsigned int suffix_zero_octets;
};

const dns64_prefix dns64_prefixes[] = {
    {32, 9}, {40, 10}, {48, 11}, {56, 12}, {64, 13}, {96, 16},
};

const char *const dns64_acl_clauses[] = {"client", "exclude", "mapped"};

const unsigned char zero_octets[16] = {};

/* The allowed lengths as a message lists them: "32/40/48/56/64/96". */
struct prefix_lengths_text {
	char text[sizeof(dns64_prefixes) / sizeof(dns64_prefixes[0]) * 4];

	prefix_lengths_text() {
		size_t used = 0;
		for (const dns64_prefix &row : dns64_prefixes)
			used +=
			    static_cast<size_t>(snprintf(text + used, sizeof(text) - used, "%s%u",
			                                 used == 0 ? "" : "/", row.length));
	}
};

const dns64_prefix *find_prefix(unsigned int length) {
	for (const dns64_prefix &row : dns64_prefixes)
		if (row.length == length) return &row;
	return nullptr;
}

oru_result verify_dns64_statement(const cfg_obj *map, cfg_aclconfctx *actx, const cfg_obj *config,
                                  oru_log *logctx, oru_mem *mctx, oru_result result) {
	oru_netaddr prefix;
	unsigned int length = 0;
	memset(&prefix, 0, sizeof(prefix));
	cfg_obj_asnetprefix(cfg_map_getname(map), &prefix, &length);

	if (prefix.family != AF_INET6) {
		cfg_obj_log(map, logctx, LEVEL_ERROR, "dns64 requires a IPv6 prefix");
		return RESULT_FAILURE;
	}
	const dns64_prefix *row = find_prefix(length);
	if (row == nullptr) {
		cfg_obj_log(map, logctx, LEVEL_ERROR, "bad prefix length %u [%s]", length,
		            prefix_lengths_text().text);
		return RESULT_FAILURE;
	}

	for (const char *clause : dns64_acl_clauses) {
		const cfg_obj *list = nullptr;
		if (cfg_map_get(map, clause, &list) != RESULT_SUCCESS) continue;
		dns_acl *acl = nullptr;
		oru_result r = cfg_acl_fromconfig(list, config, logctx, actx, mctx, 0, &acl);
		if (acl != nullptr) dns_acl_detach(&acl);
		check_fold_latest(&result, r);
	}

	const cfg_obj *suffix_obj = nullptr;
	if (cfg_map_get(map, "suffix", &suffix_obj) != RESULT_SUCCESS) return result;
	oru_netaddr suffix;
	memset(&suffix, 0, sizeof(suffix));
	const oru_sockaddr *sa = cfg_obj_assockaddr(suffix_obj);
	if (sa != nullptr) oru_netaddr_fromsockaddr(&suffix, sa);
	if (suffix.family != AF_INET6) {
		cfg_obj_log(map, logctx, LEVEL_ERROR, "dns64 requires a IPv6 suffix");
		return RESULT_FAILURE;
	}
	if (memcmp(suffix.type.in6.s6_addr, zero_octets, row->suffix_zero_octets) != 0) {
		char text[ORU_NETADDR_FORMATSIZE];
		oru_netaddr_format(&suffix, text, sizeof(text));
		cfg_obj_log(suffix_obj, logctx, LEVEL_ERROR,
		            "bad suffix '%s' leading %u octets not zeros", text,
		            row->suffix_zero_octets);
		result = RESULT_FAILURE;
	}
	return result;
}

} // namespace

oru_result verify_dns64(cfg_aclconfctx *actx, const cfg_obj *voptions, const cfg_obj *config,
                        oru_log *logctx, oru_mem *mctx) {
	const cfg_obj *dns64 = nullptr;
	if (voptions == nullptr || cfg_map_get(voptions, "dns64", &dns64) != RESULT_SUCCESS) {
		/* A view without statements of its own has the global ones examined. */
		const cfg_obj *options = nullptr;
		dns64 = nullptr;
		if (config == nullptr ||
		    cfg_map_get(config, "options", &options) != RESULT_SUCCESS ||
		    cfg_map_get(options, "dns64", &dns64) != RESULT_SUCCESS)
			return RESULT_SUCCESS;
	}

	oru_result result = RESULT_SUCCESS;
	for (const cfg_listelt *elt = cfg_list_first(dns64); elt != nullptr;
	     elt = cfg_list_next(elt))
		result = verify_dns64_statement(cfg_listelt_value(elt), actx, config, logctx, mctx,
		                                result);
	return result;
}
