/* The words of later versions of the language, in one table beside the
 * grammar; a test holds that no word here is also a word of the grammar
 * where it is written. */
#include "later_versions.h"

#include <cstring>

#include <oru/ascii.h>

namespace orucfg {
namespace {

constexpr uint8_t C = LATER_CLAUSE, S = LATER_SETTING;
constexpr const char *RPZ = "response-policy";

constexpr later_word table[] = {
    /* clauses and statements */
    {"qname-minimization", C, nullptr},
    {"minimal-any", C, nullptr},
    {"prefetch", C, nullptr},
    {"dnstap", C, nullptr},
    {"dnstap-output", C, nullptr},
    {"dnstap-identity", C, nullptr},
    {"dnstap-version", C, nullptr},
    {"response-padding", C, nullptr},
    {"validate-except", C, nullptr},
    {"send-cookie", C, nullptr},
    {"answer-cookie", C, nullptr},
    {"require-server-cookie", C, nullptr},
    {"cookie-secret", C, nullptr},
    {"cookie-algorithm", C, nullptr},
    {"max-zone-ttl", C, nullptr},
    {"request-expire", C, nullptr},
    {"notify-rate", C, nullptr},
    {"startup-notify-rate", C, nullptr},
    {"fetches-per-zone", C, nullptr},
    {"fetches-per-server", C, nullptr},
    {"fetch-quota-params", C, nullptr},
    {"servfail-ttl", C, nullptr},
    {"stale-answer-enable", C, nullptr},
    {"stale-answer-ttl", C, nullptr},
    {"stale-answer-client-timeout", C, nullptr},
    {"stale-cache-enable", C, nullptr},
    {"stale-refresh-time", C, nullptr},
    {"max-stale-ttl", C, nullptr},
    {"dnssec-policy", C, nullptr},
    {"catalog-zones", C, nullptr},
    {"in-view", C | LATER_NEEDED, nullptr},   /* a zone of another view: no type */
    {"primaries", C | LATER_NEEDED, nullptr}, /* a masters list, a zone's masters */
    {"parental-agents", C, nullptr},
    {"parental-source", C, nullptr},
    {"parental-source-v6", C, nullptr},
    {"tls", C, nullptr},
    {"http", C, nullptr},
    {"trust-anchors", C, nullptr},
    {"synth-from-dnssec", C, nullptr},
    {"glue-cache", C, nullptr},
    {"lmdb-mapsize", C, nullptr},
    {"new-zones-directory", C, nullptr},
    {"max-records", C, nullptr},
    {"keep-response-order", C, nullptr},
    {"geoip-directory", C, nullptr},
    {"ipv4only-enable", C, nullptr},
    {"ipv4only-server", C, nullptr},
    {"ipv4only-contact", C, nullptr},
    {"edns-version", C, nullptr},
    {"padding", C, nullptr},
    {"tcp-keepalive", C, nullptr},
    {"tcp-advertised-timeout", C, nullptr},
    {"tcp-idle-timeout", C, nullptr},
    {"tcp-initial-timeout", C, nullptr},
    {"tcp-keepalive-timeout", C, nullptr},
    {"dnskey-sig-validity", C, nullptr},
    {"key-store", C, nullptr},
    {"reuseport", C, nullptr},
    {"checkds", C, nullptr},
    {"zone-directory", C, nullptr},
    /* written as clauses by mistake, and settings of response-policy */
    {"nsip-wait-recurse", C | S, RPZ},
    {"nsdname-wait-recurse", C | S, RPZ},
    {"dnsrps-enable", C | S, RPZ},
    /* settings of response-policy only */
    {"min-update-interval", S, RPZ},
    {"add-soa", S, RPZ},
    {"nsip-enable", S, RPZ},
    {"nsdname-enable", S, RPZ},
    {"dnsrps-options", S, RPZ},
    {"log", S, RPZ},
    {"ede", S, RPZ},
    /* transports of listen-on: listen-on [ port N ] tls NAME { ... } */
    {"tls", S, "listen-on"},
    {"http", S, "listen-on"},
    {"tls", S, "listen-on-v6"},
    {"http", S, "listen-on-v6"},
};

/* The table's words are in lower case; what is written may be in any. */
bool same_word(const char *word, size_t len, const char *name) {
	return std::strlen(name) == len && oru_ascii_same_n(word, name, len);
}

} // namespace

std::span<const later_word> later_words() {
	return table;
}

bool is_later_clause(const char *word, size_t len) {
	for (const later_word &w : table)
		if ((w.places & LATER_CLAUSE) != 0 && same_word(word, len, w.word)) return true;
	return false;
}

bool is_later_needed(const char *word, size_t len) {
	for (const later_word &w : table)
		if ((w.places & LATER_NEEDED) != 0 && same_word(word, len, w.word)) return true;
	return false;
}

bool is_later_setting(const char *clause, const char *word, size_t len) {
	if (clause == nullptr) return false;
	for (const later_word &w : table)
		if ((w.places & LATER_SETTING) != 0 && std::strcmp(w.within, clause) == 0 &&
		    same_word(word, len, w.word))
			return true;
	return false;
}

} // namespace orucfg
