/*
 * Which zone options each type of zone may carry: one row per option, the
 * zone types that allow it, and ACL for the address-match lists the zone
 * check builds. A row's name is looked up in the grammar's zone rows when
 * this compiles, so a misspelt name is a build error rather than a check
 * that never runs.
 */
#ifndef TOLM9_CHECK_ZONE_OPTIONS_H
#define TOLM9_CHECK_ZONE_OPTIONS_H 1

#include <iterator>

#include "check/internal.h"
#include "scope_rows.h"

/* Called only when a name is not a zone clause: a constant evaluation that
 * reaches it fails, naming this function. */
void not_a_zone_clause_of_the_grammar();

/* A clause name of the zone block, checked against the grammar. */
struct zone_clause_name {
	const char *text;

	consteval zone_clause_name(const char *name) : text(name) {
		if (orucfg::scope_row(name, orucfg::W_Z) < 0) not_a_zone_clause_of_the_grammar();
	}
};

struct zone_option {
	zone_clause_name name;
	unsigned int allowed; /* zone types, plus ACL for address-match lists */
};

namespace zone_option_flags {
inline constexpr unsigned int MASTER = ZTYPE_MASTER, SLAVE = ZTYPE_SLAVE, STUB = ZTYPE_STUB,
                              STATIC_STUB = ZTYPE_STATIC_STUB, HINT = ZTYPE_HINT,
                              FORWARD = ZTYPE_FORWARD, DELEGATION = ZTYPE_DELEGATION,
                              REDIRECT = ZTYPE_REDIRECT, ACL = ZOPT_ACL;

/* Walked in this order, which is also the order of the messages. With the
 * other names the zone checks read (zone.cc), at most 64 rows: a zone's
 * clauses are one 64-bit set (KNOWN_CLAUSES_MAX in zone.cc). */
inline constexpr zone_option zone_options[] = {
    {"allow-query", ACL | MASTER | SLAVE | STUB | STATIC_STUB | REDIRECT},
    {"allow-notify", ACL | SLAVE},
    {"allow-transfer", ACL | MASTER | SLAVE},
    {"notify", MASTER | SLAVE},
    {"also-notify", MASTER | SLAVE},
    {"dialup", MASTER | SLAVE | STUB},
    {"delegation-only", STUB | HINT | DELEGATION},
    {"forward", MASTER | SLAVE | STUB | FORWARD},
    {"forwarders", MASTER | SLAVE | STUB | FORWARD},
    {"maintain-ixfr-base", MASTER | SLAVE},
    {"max-ixfr-log-size", MASTER | SLAVE},
    {"notify-source", MASTER | SLAVE},
    {"notify-source-v6", MASTER | SLAVE},
    {"transfer-source", SLAVE | STUB},
    {"transfer-source-v6", SLAVE | STUB},
    {"max-transfer-time-in", SLAVE | STUB},
    {"max-transfer-time-out", MASTER | SLAVE},
    {"max-transfer-idle-in", SLAVE | STUB},
    {"max-transfer-idle-out", MASTER | SLAVE},
    {"max-retry-time", SLAVE | STUB},
    {"min-retry-time", SLAVE | STUB},
    {"max-refresh-time", SLAVE | STUB},
    {"min-refresh-time", SLAVE | STUB},
    {"dnssec-secure-to-insecure", MASTER},
    {"sig-re-signing-interval", MASTER | SLAVE},
    {"sig-signing-nodes", MASTER | SLAVE},
    {"sig-signing-signatures", MASTER | SLAVE},
    {"sig-signing-type", MASTER | SLAVE},
    {"sig-validity-interval", MASTER | SLAVE},
    {"zone-statistics", MASTER | SLAVE | STUB | STATIC_STUB | REDIRECT},
    {"allow-update", ACL | MASTER},
    {"allow-update-forwarding", ACL | SLAVE},
    {"file", MASTER | SLAVE | STUB | HINT | REDIRECT},
    {"journal", MASTER | SLAVE},
    {"ixfr-base", MASTER | SLAVE},
    {"ixfr-tmp-file", MASTER | SLAVE},
    {"masters", SLAVE | STUB | REDIRECT},
    {"pubkey", MASTER | SLAVE | STUB},
    {"update-policy", MASTER},
    {"database", MASTER | SLAVE | STUB | REDIRECT},
    {"key-directory", MASTER | SLAVE},
    {"check-wildcard", MASTER},
    {"check-mx", MASTER},
    {"check-dup-records", MASTER},
    {"integrity-check", MASTER},
    {"check-mx-cname", MASTER},
    {"check-srv-cname", MASTER},
    {"masterfile-format", MASTER | SLAVE | STUB | HINT | REDIRECT},
    {"update-check-ksk", MASTER},
    {"dnssec-dnskey-kskonly", MASTER},
    {"dnssec-loadkeys-interval", MASTER},
    {"auto-dnssec", MASTER | SLAVE},
    {"try-tcp-refresh", SLAVE},
    {"server-addresses", STATIC_STUB},
    {"server-names", STATIC_STUB},
};
} // namespace zone_option_flags

using zone_option_flags::zone_options;
inline constexpr unsigned int ZONE_OPTION_ROWS = std::size(zone_options);

#endif
