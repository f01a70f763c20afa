/*
 * The server statements of a scope: no address bits beyond the prefix, no
 * source option of the other family, no prefix given twice, and a "keys"
 * name that is a domain name the scope's key statements define.
 *
 * The duplicate test reports every pair (the k-th occurrence of a prefix k-1
 * times, against each earlier one), as a pairwise comparison would; the
 * statements are grouped by prefix in a hash table first, so the cost grows
 * with the statements and the messages, not with the square of the list.
 */
#include <stdint.h>

#include <oru/hash.h>
#include <oru/net.h>
#include <oru/net_internal.h>

#include "check/internal.h"

namespace {

struct source_option {
	const char *ipv4;
	const char *ipv6;
};

/* Walked in order; the option of the other family is not legal. */
constexpr source_option source_options[] = {
    {"transfer-source", "transfer-source-v6"},
    {"notify-source", "notify-source-v6"},
    {"query-source", "query-source-v6"},
    {nullptr, nullptr},
};

constexpr unsigned int KEY_TYPE = 1;
constexpr uint32_t NO_STATEMENT = UINT32_MAX;

struct server_prefix {
	oru_netaddr address;
	unsigned int length;
};

server_prefix prefix_of(const cfg_obj *server) {
	server_prefix prefix{};
	cfg_obj_asnetprefix(cfg_map_getname(server), &prefix.address, &prefix.length);
	return prefix;
}

bool same_prefix(const server_prefix &a, const server_prefix &b) {
	return a.length == b.length && oru_netaddr_equal(&a.address, &b.address);
}

/* Hashes what oru_netaddr_equal compares, and the length. */
uint32_t hash_prefix(const server_prefix &prefix) {
	uint32_t hash = ORU_FNV32_BASIS;
	auto mix = [&hash](const void *data, size_t size) {
		hash = oru_fnv32_bytes(hash, data, size);
	};
	mix(&prefix.address.family, sizeof(prefix.address.family));
	mix(&prefix.length, sizeof(prefix.length));
	mix(&prefix.address.zone, sizeof(prefix.address.zone));
	if (prefix.address.family == AF_INET)
		mix(&prefix.address.type.in, sizeof(prefix.address.type.in));
	else if (prefix.address.family == AF_INET6)
		mix(&prefix.address.type.in6, sizeof(prefix.address.type.in6));
	return hash;
}

/* The statements in list order, each linked to the next one with the same
 * prefix; built in one pass over the list with an open-addressing table. */
class prefix_groups {
      public:
	struct member {
		const cfg_obj *server;
		uint32_t hash;
		uint32_t next; /* next statement of the same prefix, or NO_STATEMENT */
	};

	prefix_groups(oru_mem *mctx, const cfg_obj *list) : mctx_(mctx) {
		unsigned int count = cfg_list_length(list);
		if (count < 2) return;
		count_ = count;
		if (count_ > (UINT32_MAX >> 2)) return; /* left unusable */
		slots_ = 4;
		while (slots_ < 2 * count_)
			slots_ *= 2;
		size_ = count_ * sizeof(member) + slots_ * sizeof(uint32_t);
		block_ = oru_mem_get(mctx_, size_);
		if (block_ == nullptr) return;
		members_ = static_cast<member *>(block_);
		table_ = reinterpret_cast<uint32_t *>(members_ + count_);
		for (uint32_t i = 0; i < slots_; i++)
			table_[i] = 0;

		/* Every hash first, in list order; then the table is filled with
		 * the slot of a statement well ahead fetched into the cache, as a
		 * large table costs a miss per statement otherwise. */
		uint32_t n = 0;
		for (const cfg_listelt *elt = cfg_list_first(list); elt != nullptr && n < count_;
		     elt = cfg_list_next(elt), n++) {
			const cfg_obj *server = cfg_listelt_value(elt);
			members_[n] = member{server, hash_prefix(prefix_of(server)), NO_STATEMENT};
		}
		for (uint32_t i = 0; i < n; i++) {
			if (i + FILL_AHEAD < n)
				__builtin_prefetch(
				    &table_[members_[i + FILL_AHEAD].hash & (slots_ - 1)]);
			insert(i);
		}
	}
	~prefix_groups() {
		if (block_ != nullptr) oru_mem_put(mctx_, block_, size_);
	}
	prefix_groups(const prefix_groups &) = delete;
	prefix_groups &operator=(const prefix_groups &) = delete;

	/* False when the table could not be made (no memory). */
	bool usable() const { return count_ < 2 || block_ != nullptr; }
	uint32_t next_same(uint32_t i) const {
		return block_ != nullptr && i < count_ ? members_[i].next : NO_STATEMENT;
	}
	const cfg_obj *server(uint32_t i) const { return members_[i].server; }

      private:
	static constexpr uint32_t FILL_AHEAD = 16;

	void insert(uint32_t i) {
		uint32_t hash = members_[i].hash;
		server_prefix prefix{};
		bool have_prefix = false;
		/* A slot holds the latest statement of its group: the walk stops at
		 * the group of this prefix or at a free slot. */
		size_t slot = oru_probe(hash, slots_ - 1, [&](size_t s) {
			if (table_[s] == 0) return true;
			uint32_t last = table_[s] - 1;
			if (members_[last].hash != hash) return false;
			if (!have_prefix) {
				prefix = prefix_of(members_[i].server);
				have_prefix = true;
			}
			return same_prefix(prefix_of(members_[last].server), prefix);
		});
		if (table_[slot] != 0) members_[table_[slot] - 1].next = i;
		table_[slot] = i + 1;
	}

	oru_mem *mctx_;
	uint32_t count_ = 0;
	uint32_t slots_ = 0;
	size_t size_ = 0;
	void *block_ = nullptr;
	member *members_ = nullptr;
	uint32_t *table_ = nullptr;
};

/* The printed address of a statement, made when a message first needs it. */
class prefix_text {
      public:
	explicit prefix_text(const server_prefix &prefix) : prefix_(prefix) {}
	const char *get() {
		if (text_[0] == '\0') oru_netaddr_format(&prefix_.address, text_, sizeof(text_));
		return text_;
	}

      private:
	const server_prefix &prefix_;
	char text_[ORU_NETADDR_FORMATSIZE] = "";
};

bool verify_server_prefix(const cfg_obj *server, const server_prefix &prefix, prefix_text &text,
                          oru_log *logctx) {
	oru_result tresult = oru_netaddr_prefixok(&prefix.address, prefix.length);
	if (tresult == RESULT_SUCCESS) return true;
	/* The tree never holds a prefix longer than its family's address. */
	if (tresult != RESULT_FAILURE)
		oru_assertion_failed(CHECK_SOURCE, __LINE__, oru_assertiontype_insist,
		                     "tresult == 25");
	cfg_obj_log(server, logctx, LEVEL_ERROR,
	            "server '%s/%u': invalid prefix (extra bits specified)", text.get(),
	            prefix.length);
	return false;
}

bool verify_source_options(const cfg_obj *server, const server_prefix &prefix, prefix_text &text,
                           oru_log *logctx) {
	bool ok = true;
	for (const source_option *row = source_options; row->ipv4 != nullptr; row++) {
		const char *wrong = prefix.address.family == AF_INET ? row->ipv6 : row->ipv4;
		const cfg_obj *obj = nullptr;
		if (cfg_map_get(server, wrong, &obj) != RESULT_SUCCESS) continue;
		cfg_obj_log(server, logctx, LEVEL_ERROR, "server '%s/%u': %s not legal", text.get(),
		            prefix.length, wrong);
		ok = false;
	}
	return ok;
}

/* Reports each later statement of the same prefix against this one. */
bool verify_unique_prefix(const cfg_obj *server, uint32_t index, const server_prefix &prefix,
                          prefix_text &text, const prefix_groups &groups, oru_log *logctx) {
	bool ok = true;
	for (uint32_t j = groups.next_same(index); j != NO_STATEMENT; j = groups.next_same(j)) {
		/* Equal addresses print alike, so the later one prints as 'text'. */
		cfg_obj_log(groups.server(j), logctx, LEVEL_ERROR,
		            "server '%s/%u': already exists previous definition: %s:%u", text.get(),
		            prefix.length, check_file_or_unknown(server), cfg_obj_line(server));
		ok = false;
	}
	return ok;
}

bool verify_server_key(const cfg_obj *server, oru_symtab *symtab, bool keys_unread,
                       oru_log *logctx) {
	const cfg_obj *keys = nullptr;
	if (cfg_map_get(server, "keys", &keys) != RESULT_SUCCESS) return true;
	const char *keyname = cfg_obj_asstring(keys);

	/* The table holds printed names, as the key list check stored them; a
	 * plain name prints as its text without the final dot. */
	char text[DNS_NAME_FORMATSIZE];
	unsigned int length = 0;
	if (dns_name_isplaintext(keyname, static_cast<unsigned int>(strlen(keyname)), &length)) {
		memcpy(text, keyname, length);
		text[length] = '\0';
	} else {
		struct check_name name;
		if (check_parse_name(&name, keyname, 0) != RESULT_SUCCESS) {
			cfg_obj_log(keys, logctx, LEVEL_ERROR, "bad key name '%s'", keyname);
			return false;
		}
		dns_name_format(&name.name, text, sizeof(text));
	}
	if (oru_symtab_lookup(symtab, text, KEY_TYPE, nullptr) != RESULT_SUCCESS) {
		if (!keys_unread)
			cfg_obj_log(keys, logctx, LEVEL_ERROR, "unknown key '%s'", keyname);
		return false;
	}
	return true;
}

} // namespace

oru_result verify_server_statements(const cfg_obj *config, const cfg_obj *voptions,
                                    oru_symtab *symtab, oru_log *logctx, oru_mem *mctx) {
	const cfg_obj *servers = nullptr;
	if (voptions != nullptr) (void)cfg_map_get(voptions, "server", &servers);
	if (servers == nullptr) (void)cfg_map_get(config, "server", &servers);
	if (cfg_list_first(servers) == nullptr) return RESULT_SUCCESS;

	prefix_groups groups(mctx, servers);
	bool ok = true;
	uint32_t index = 0;
	for (const cfg_listelt *elt = cfg_list_first(servers); elt != nullptr;
	     elt = cfg_list_next(elt), index++) {
		const cfg_obj *server = cfg_listelt_value(elt);
		server_prefix prefix = prefix_of(server);
		prefix_text text(prefix);

		ok = verify_server_prefix(server, prefix, text, logctx) && ok;
		ok = verify_source_options(server, prefix, text, logctx) && ok;
		ok = verify_unique_prefix(server, index, prefix, text, groups, logctx) && ok;
		ok = verify_server_key(server, symtab, check_definitions_unread(config, voptions),
		                       logctx) &&
		     ok;
	}

	/* Without the grouping table repeats went undetected: do not pass. */
	if (!groups.usable()) return RESULT_NOMEMORY;
	return ok ? RESULT_SUCCESS : RESULT_FAILURE;
}
