/*
 * The records of a zone file taken into the name table, and the checks of
 * what makes a server refuse the zone or serve something else than it says.
 *
 * Levels follow what the server does when it loads the zone. Errors, for it
 * refuses to load: no SOA, more than one, or one below the apex; no NS at
 * the apex; a CNAME beside other data (or at the apex, where SOA and NS
 * are), more than one CNAME or DNAME at a name; a record of another class;
 * an NS target inside the zone without an address record (A or AAAA), be
 * it authoritative data or glue below a delegation, as the server checks
 * the integrity of a master zone's delegations on load; an NS target that
 * is an alias. Warnings, for it loads the zone but serves something else:
 * names outside the zone (ignored), data below a delegation other than
 * the addresses NS records name (glue) and data at a delegation other
 * than NS, DS and their signatures (occluded), names below a DNAME (never
 * reached), sets whose records have different TTLs (served with one of
 * them), MX and SRV targets that are aliases (resolvers may refuse to
 * follow them).
 *
 * The checks that something is missing (no SOA, no NS, no glue, an empty
 * file) stay off when a record could not be read or an $INCLUDE file was
 * missing: the record that is not there may be the one that was lost.
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <oru/ascii.h>

#include "zonefile_check.h"

namespace zonefile {

namespace {

constexpr uint16_t T_A = 1, T_NS = 2, T_CNAME = 5, T_SOA = 6, T_MX = 15, T_AAAA = 28, T_RRSIG = 46,
                   T_SRV = 33, T_DNAME = 39;

/* What may stand beside a CNAME: its signatures and the proof of what is
 * not there. */
constexpr uint32_t BESIDE_CNAME = TB_CNAME | TB_RRSIG | TB_NSEC;
/* What a delegation point may hold, and what below it is glue. */
constexpr uint32_t AT_DELEGATION = TB_NS | TB_DS | TB_RRSIG | TB_NSEC | TB_A | TB_AAAA;
constexpr uint32_t GLUE = TB_A | TB_AAAA;
/* The kind of the targets of CNAME records, beside target_kind's: only
 * whether they hold records is checked. */
constexpr target_kind CNAME_TARGET = static_cast<target_kind>(TK_SRV + 1);

/* The length of the wire name at the start of data, 0 when it does not fit. */
uint32_t wire_length(const uint8_t *data, uint32_t size) {
	uint32_t at = 0;
	while (at < size) {
		uint8_t label = data[at];
		if (label == 0) return at + 1;
		if (label > 63) return 0;
		at += 1 + label;
	}
	return 0;
}

/* The MINIMUM of an SOA's data: its last four bytes. */
uint32_t soa_minimum(const uint8_t *rdata, uint32_t length) {
	const uint8_t *m = rdata + length - 4;
	return static_cast<uint32_t>(m[0]) << 24 | static_cast<uint32_t>(m[1]) << 16 |
	       static_cast<uint32_t>(m[2]) << 8 | m[3];
}

/* The first type of 'types' outside 'allowed', in the order of the bits. */
uint16_t first_type_outside(uint32_t types, uint32_t allowed) {
	static constexpr uint16_t by_bit[] = {1,  2,  5,  6,  12, 15, 16, 28,
	                                      33, 39, 43, 46, 47, 48, 50};
	uint32_t rest = types & ~allowed;
	for (unsigned i = 0; i < sizeof(by_bit) / sizeof(by_bit[0]); i++)
		if ((rest & (1u << i)) != 0) return by_bit[i];
	return 0;
}

} // namespace

const char *zone_check::class_text(uint16_t rclass, char *buf, size_t size) const {
	switch (rclass) {
	case 1:
		return "IN";
	case 3:
		return "CH";
	case 4:
		return "HS";
	case 254:
		return "NONE";
	case 255:
		return "ANY";
	default:
		snprintf(buf, size, "CLASS%u", static_cast<unsigned>(rclass));
		return buf;
	}
}

/* Text of a wire name (absolute, with its root label, or relative without
 * it): labels joined by dots, special bytes escaped, no final dot; "." for
 * the root. */
const char *zone_check::wire_text(const uint8_t *wire, uint32_t length, char *buf) const {
	size_t out = 0;
	uint32_t at = 0;
	while (at < length && wire[at] != 0 && out + 4 * 64 + 2 < NAME_TEXT_SIZE) {
		uint8_t label = wire[at++];
		if (out > 0) buf[out++] = '.';
		for (uint8_t i = 0; i < label && at < length; i++) {
			unsigned char c = wire[at++];
			if (c == '.' || c == '\\' || c == '"' || c == ';' || c == '(' || c == ')' ||
			    c == '@' || c == '$') {
				buf[out++] = '\\';
				buf[out++] = static_cast<char>(c);
			} else if (c <= ' ' || c >= 0x7f) {
				out += static_cast<size_t>(snprintf(buf + out, 5, "\\%03u", c));
			} else {
				buf[out++] = static_cast<char>(c);
			}
		}
	}
	if (out == 0) buf[out++] = '.';
	buf[out] = '\0';
	return buf;
}

/* The name of an entry: its key and the origin. */
const char *zone_check::name_text(uint32_t n, char *buf) {
	uint32_t length = 0;
	const uint8_t *key = names_.key(n, &length);
	if (length == 0) return origin_text_;
	wire_text(key, length, buf);
	if (origin_length_ > 1) {
		size_t used = strlen(buf);
		snprintf(buf + used, NAME_TEXT_SIZE - used, ".%s", origin_text_);
	}
	return buf;
}

/* Whether an absolute wire name is at or below the origin; the length of
 * its part below the origin in *relative. */
bool zone_check::relative_part(const uint8_t *wire, uint32_t length, uint32_t *relative) const {
	if (length < origin_length_) return false;
	uint32_t below = length - origin_length_;
	const uint8_t *tail = wire + below;
	for (uint32_t i = 0; i < origin_length_; i++)
		if (oru_ascii_lower(tail[i]) != origin_[i]) return false;
	uint32_t at = 0;
	while (at < below)
		at += 1u + wire[at];
	if (at != below) return false;
	*relative = below;
	return true;
}

/* An owner whose part below the origin ends with the origin again, as a
 * name written with the zone's name but without its final dot is read
 * (or every name after a "$ORIGIN example.com" without it): reported once
 * for each run of records of the name. */
void zone_check::repeated_origin(uint16_t file, uint32_t line, uint32_t relative) {
	const uint8_t *owner = s_->r_owner;
	uint32_t tail = origin_length_ - 1, from = relative - tail;
	for (uint32_t i = 0; i < tail; i++)
		if (oru_ascii_lower(owner[from + i]) != origin_[i]) return;
	uint32_t at = 0;
	while (at < from)
		at += 1u + owner[at];
	if (at != from) return;
	if (repeat_length_ == relative && memcmp(repeat_, owner, relative) == 0) return;
	memcpy(repeat_, owner, relative);
	repeat_length_ = relative;
	char name[NAME_TEXT_SIZE];
	report(file, line, 0, LEVEL_WARNING,
	       "'%s' ends with the zone's name twice; is a final dot missing?",
	       wire_text(owner, s_->r_owner_length, name));
}

/* The entry of a name below the origin, its letters folded. */
uint32_t zone_check::intern_lower(const uint8_t *wire, uint32_t length) {
	for (uint32_t i = 0; i < length; i++)
		key_[i] = oru_ascii_lower(wire[i]);
	uint32_t n = names_.intern(key_, length);
	if (n == 0) nomem_ = true;
	return n;
}

/* A target inside the zone. One whose name already holds records is
 * settled now: an alias is reported at once, and a name with data and no
 * CNAME stays so (a CNAME added later is an error of its own), so only an
 * NS target without its address yet, and targets not yet seen, wait for
 * the end of the zone. */
void zone_check::add_target(const uint8_t *wire, uint32_t length, target_kind kind, uint16_t file,
                            uint32_t line) {
	uint32_t relative = 0;
	if (length == 0 || !relative_part(wire, length, &relative)) return;
	uint32_t n = intern_lower(wire, relative);
	if (n == 0) return;
	if (kind == TK_NS && !ns_named_.push(n)) {
		nomem_ = true;
		return;
	}
	const zname &z = names_[n];
	if (kind == CNAME_TARGET && z.has(NF_OWNER)) return;
	if (z.has(NF_OWNER)) {
		if ((z.types() & TB_CNAME) != 0) {
			report_target(n, kind, file, line);
			return;
		}
		if ((z.types() & GLUE) != 0) return;
	}
	target *t = names_.targets.push();
	if (t == nullptr) {
		nomem_ = true;
		return;
	}
	t->name = n;
	t->line = line;
	t->file = file;
	t->kind = kind;
}

void zone_check::add_record(uint16_t file, uint32_t line) {
	const uint8_t *owner = s_->r_owner;
	uint32_t owner_length = s_->r_owner_length;
	uint16_t type = s_->r_type;
	records_++;
	/* Without a $TTL line, a record without a TTL has the TTL of the
	 * record before it, and the first such has, as an SOA, its minimum
	 * (RFC 1035, as servers read it). */
	uint32_t ttl = s_->r_ttl;
	if (ttl == NO_TTL)
		ttl = have_last_ttl_ ? last_ttl_
		      : type == T_SOA && s_->r_data_length >= 20
		          ? soa_minimum(s_->r_data, s_->r_data_length)
		          : DEFAULT_TTL;
	last_ttl_ = ttl;
	have_last_ttl_ = true;

	char name[NAME_TEXT_SIZE];
	if (s_->r_class != rclass_) {
		char mine[16], theirs[16];
		report(file, line, 0, LEVEL_ERROR,
		       "class '%s' of the record is not the zone's class '%s'",
		       class_text(s_->r_class, theirs, sizeof(theirs)),
		       class_text(rclass_, mine, sizeof(mine)));
		return;
	}
	uint32_t relative = 0;
	if (owner_length > ZS_MAX_DNAME_LENGTH || !relative_part(owner, owner_length, &relative)) {
		report(file, line, 0, LEVEL_WARNING,
		       "'%s' is outside the zone '%s'; the record is ignored",
		       wire_text(owner, owner_length, name), origin_text_);
		return;
	}
	if (origin_length_ > 1 && relative >= origin_length_ - 1)
		repeated_origin(file, line, relative);
	pending_record &p = pending_[(pending_first_ + pending_count_) % PENDING_RECORDS];
	for (uint32_t i = 0; i < relative; i++)
		p.key[i] = oru_ascii_lower(owner[i]);
	p.key_length = relative;
	p.hash = name_table::hash_of(p.key, relative);
	p.ttl = ttl;
	p.line = line;
	p.type = type;
	p.file = file;
	p.target_length = 0;
	uint32_t skip = type == T_NS || type == T_CNAME ? 0
	                : type == T_MX                  ? 2
	                : type == T_SRV                 ? 6
	                                                : UINT32_MAX;
	if (skip != UINT32_MAX && s_->r_data_length > skip) {
		uint32_t length = wire_length(s_->r_data + skip, s_->r_data_length - skip);
		memcpy(p.target, s_->r_data + skip, length);
		p.target_length = length;
		p.target_kind = type == T_NS    ? TK_NS
		                : type == T_MX  ? TK_MX
		                : type == T_SRV ? TK_SRV
		                                : CNAME_TARGET;
	}
	names_.prefetch_slot(p.hash);
	pending_count_++;
	if (pending_count_ > PENDING_LAG)
		names_.prefetch_entry(
		    pending_[(pending_first_ + pending_count_ - 1 - PENDING_LAG) % PENDING_RECORDS]
		        .hash);
	if (pending_count_ == PENDING_RECORDS) take_pending();
}

/* The oldest pending record into the tables. */
void zone_check::take_pending() {
	const pending_record &p = pending_[pending_first_];
	pending_first_ = (pending_first_ + 1) % PENDING_RECORDS;
	pending_count_--;
	if (nomem_) return; /* the check ends with RESULT_NOMEMORY */
	taking_ = true;
	uint32_t n = names_.intern(p.key, p.key_length, p.hash);
	if (n == 0) {
		nomem_ = true;
	} else {
		uint32_t before = names_[n].has(NF_OWNER) ? names_[n].types() : 0;
		add_type(n, p.type, p.ttl, p.file, p.line);
		if (n != apex_ && !nomem_) note_cut_address(n, before, p);
		if (p.type == T_NS && n != apex_) has_cuts_ = true;
		if (p.type == T_DNAME) has_dname_ = true;
		if (p.target_length != 0 && !nomem_)
			add_target(p.target, p.target_length,
			           static_cast<target_kind>(p.target_kind), p.file, p.line);
	}
	taking_ = false;
}

/* The first address record at a name that is (or becomes) a delegation,
 * for the check that an NS record names it: its own when the delegation
 * came first, else the name's first record, when only addresses came
 * before the NS. */
void zone_check::note_cut_address(uint32_t n, uint32_t before, const pending_record &p) {
	cut_address a{n, 0, 0, 0};
	if ((p.type == T_A || p.type == T_AAAA) && (before & TB_NS) != 0 && (before & GLUE) == 0)
		a = cut_address{n, p.line, p.file, p.type};
	else if (p.type == T_NS && before != 0 && (before & ~GLUE) == 0)
		a = cut_address{n, names_[n].line, names_[n].file(),
		                (before & TB_A) != 0 ? T_A : T_AAAA};
	if (a.line != 0 && !cut_addresses_.push(a)) nomem_ = true;
}

void zone_check::flush_pending() {
	while (pending_count_ > 0 && !taking_)
		take_pending();
}

void zone_check::add_type(uint32_t n, uint16_t type, uint32_t ttl, uint16_t file, uint32_t line) {
	uint32_t bit = type_bit_of(type);
	bool odd = bit == 0 || (bit & AT_DELEGATION) == 0;
	if (!names_[n].has(NF_OWNER)) {
		/* Its TTL first: an owner always has one. */
		if (!names_.set_ttl(n, ttl)) {
			nomem_ = true;
			return;
		}
		zname &z = names_[n];
		z.set(NF_OWNER);
		z.line = line;
		z.file_flags = static_cast<uint16_t>((z.file_flags & 0xf000u) | file);
		if (odd) z.set(NF_FIRST_ODD);
	} else if (odd && !names_[n].has(NF_FIRST_ODD)) {
		/* Where data a delegation does not hold starts, if it is below
		 * one: its first such record. */
		bool known = false;
		for (uint32_t i = names_.first_node(n); i != 0 && !known;
		     i = names_.nodes[i - 1].next)
			known = (names_.nodes[i - 1].file_kind & NODE_ODD) != 0;
		if (!known) {
			type_node *added = names_.add_node(n);
			if (added == nullptr) {
				nomem_ = true;
				return;
			}
			added->type = type;
			added->file_kind = static_cast<uint16_t>(NODE_ODD | file);
			added->value = line;
		}
	}
	const type_node *node = nullptr;
	for (uint32_t i = names_.first_node(n); i != 0; i = names_.nodes[i - 1].next) {
		const type_node &t = names_.nodes[i - 1];
		if (t.type == type && (t.file_kind & NODE_ODD) == 0) {
			node = &t;
			break;
		}
	}
	zname *z = &names_[n];
	bool present = bit != 0 ? (z->types() & bit) != 0 : node != nullptr;
	char name[NAME_TEXT_SIZE], tbuf[16];
	uint32_t name_ttl = names_.ttl(n);

	if (present) {
		uint32_t set_ttl = node != nullptr ? node->value : name_ttl;
		/* Signatures of different sets share the type RRSIG and may
		 * well have their sets' different TTLs. */
		if (ttl != set_ttl && type != T_RRSIG)
			report(
			    file, line, 0, LEVEL_WARNING,
			    "TTL %u of '%s %s' differs from %u, the TTL of the set's first record",
			    ttl, name_text(n, name), type_text(type, tbuf, sizeof(tbuf)), set_ttl);
		if (type == T_SOA && n == apex_)
			report(file, line, 0, LEVEL_ERROR,
			       "more than one SOA record (the first at %s:%u)",
			       files_[soa_file_] != nullptr ? files_[soa_file_] : "", soa_line_);
		else if (type == T_CNAME || type == T_DNAME)
			report(file, line, 0, LEVEL_ERROR, "more than one %s record at '%s'",
			       type_text(type, tbuf, sizeof(tbuf)), name_text(n, name));
		return;
	}

	/* A CNAME and other data: reported once for the name, at the record
	 * that makes the conflict. */
	if (!z->has(NF_REPORTED)) {
		bool conflict = false;
		if (type == T_CNAME && n == apex_) {
			report(file, line, 0, LEVEL_ERROR, "CNAME record at the zone's apex '%s'",
			       origin_text_);
			z->set(NF_REPORTED);
		} else if (type == T_CNAME) {
			conflict = (z->types() & ~BESIDE_CNAME) != 0;
		} else if ((z->types() & TB_CNAME) != 0) {
			conflict = bit == 0 || (bit & BESIDE_CNAME) == 0;
		}
		if (conflict) {
			report(file, line, 0, LEVEL_ERROR,
			       "'%s' has a CNAME record and other data (its first record at %s:%u)",
			       name_text(n, name),
			       files_[z->file()] != nullptr ? files_[z->file()] : "", z->line);
			z->set(NF_REPORTED);
		}
	}
	if (type == T_SOA) {
		if (n != apex_)
			report(file, line, 0, LEVEL_ERROR,
			       "SOA record at '%s', not at the zone's apex '%s'",
			       name_text(n, name), origin_text_);
		else {
			soa_file_ = file;
			soa_line_ = line;
		}
	}
	z->add_types(bit != 0 ? bit : TB_OTHER);
	if (bit == 0 || ttl != name_ttl) {
		type_node *added = names_.add_node(n);
		if (added == nullptr) {
			nomem_ = true;
			return;
		}
		added->type = type;
		added->file_kind = 0;
		added->value = ttl;
	}
}

/* Names below a delegation or a DNAME: each name's ancestors up to the
 * apex, looked up by the keys that are its key's suffixes. */
void zone_check::check_subtrees() {
	char name[NAME_TEXT_SIZE], above[NAME_TEXT_SIZE], tbuf[16];
	std::sort(ns_named_.begin(), ns_named_.end());
	std::stable_sort(
	    cut_addresses_.begin(), cut_addresses_.end(),
	    [](const cut_address &a, const cut_address &b) { return a.name < b.name; });
	uint32_t count = names_.count();
	for (uint32_t n = 1; n <= count && !nomem_; n++) {
		zname &z = names_[n];
		if (!z.has(NF_OWNER) || n == apex_) continue;
		uint32_t length = 0;
		const uint8_t *key = names_.key(n, &length);
		uint32_t cut = 0, dname = 0;
		for (uint32_t at = 1u + key[0]; at < length; at += 1u + key[at]) {
			uint32_t a = names_.find(key + at, length - at);
			if (a == 0 || !names_[a].has(NF_OWNER)) continue;
			if ((names_[a].types() & TB_NS) != 0) cut = a;
			if ((names_[a].types() & TB_DNAME) != 0) dname = a;
		}
		if (dname == 0 && cut == 0 && (z.types() & TB_NS) == 0) continue;
		/* Where its data that a delegation does not hold starts. */
		uint16_t odd_file = z.file(), odd_type = 0;
		uint32_t odd_line = 0;
		if (z.has(NF_FIRST_ODD)) {
			odd_line = z.line;
			odd_type = first_type_outside(z.types(), AT_DELEGATION);
		}
		for (uint32_t i = names_.first_node(n); i != 0 && odd_line == 0;
		     i = names_.nodes[i - 1].next) {
			const type_node &t = names_.nodes[i - 1];
			if ((t.file_kind & NODE_ODD) != 0) {
				odd_file = t.file_kind & 0x7fffu;
				odd_line = t.value;
				odd_type = t.type;
			}
		}
		if (dname != 0) {
			report(z.file(), z.line, 0, LEVEL_WARNING,
			       "'%s' is below the DNAME record of '%s' and is never served",
			       name_text(n, name), name_text(dname, above));
		} else if (cut != 0 && odd_line != 0) {
			report(
			    odd_file, odd_line, 0, LEVEL_WARNING,
			    "'%s' is below the delegation at '%s'; its %s records are not served",
			    name_text(n, name), name_text(cut, above),
			    odd_type != 0 ? type_text(odd_type, tbuf, sizeof(tbuf)) : "other");
		} else if (cut != 0 && (z.types() & ~GLUE) != 0) {
			/* A delegation or a DS below the delegation. */
			report(
			    z.file(), z.line, 0, LEVEL_WARNING,
			    "'%s' is below the delegation at '%s'; its %s records are not served",
			    name_text(n, name), name_text(cut, above),
			    type_text(first_type_outside(z.types(), GLUE), tbuf, sizeof(tbuf)));
		} else if (cut != 0 && !incomplete_ &&
		           !std::binary_search(ns_named_.begin(), ns_named_.end(), n)) {
			/* Addresses below a delegation that no NS record names
			 * are no glue: never served (unless the NS record is
			 * one that was lost). */
			report(
			    z.file(), z.line, 0, LEVEL_WARNING,
			    "'%s' is below the delegation at '%s'; its %s records are not served",
			    name_text(n, name), name_text(cut, above),
			    (z.types() & TB_A) != 0 ? "A" : "AAAA");
		} else if (cut == 0 && (z.types() & TB_NS) != 0 && odd_line != 0) {
			report(odd_file, odd_line, 0, LEVEL_WARNING,
			       "'%s' is a delegation; its %s records are not served",
			       name_text(n, name),
			       odd_type != 0 ? type_text(odd_type, tbuf, sizeof(tbuf)) : "other");
		}
		if (dname == 0 && cut == 0 && (z.types() & TB_NS) != 0 && (z.types() & GLUE) != 0 &&
		    !incomplete_ && !std::binary_search(ns_named_.begin(), ns_named_.end(), n)) {
			/* Addresses at a delegation that no NS record names are
			 * no glue either. */
			const cut_address *a = std::lower_bound(
			    cut_addresses_.begin(), cut_addresses_.end(), n,
			    [](const cut_address &c, uint32_t name) { return c.name < name; });
			if (a != cut_addresses_.end() && a->name == n)
				report(a->file, a->line, 0, LEVEL_WARNING,
				       "'%s' is a delegation; its %s records are not served",
				       name_text(n, name), type_text(a->type, tbuf, sizeof(tbuf)));
		}
	}
}

void zone_check::report_target(uint32_t n, uint8_t kind, uint16_t file, uint32_t line) {
	char name[NAME_TEXT_SIZE];
	static constexpr const char *kind_text[] = {"NS", "MX", "SRV"};
	if (kind == TK_NS)
		report(file, line, 0, LEVEL_ERROR, "NS target '%s' is an alias (CNAME)",
		       name_text(n, name));
	else
		report(file, line, 0, LEVEL_WARNING, "%s target '%s' is an alias (CNAME)",
		       kind_text[kind], name_text(n, name));
}

/* Whether a name without records (or addresses) of its own is answered
 * all the same: from a wildcard, or by the zone a delegation at or above
 * it or a DNAME above it leads to. */
bool zone_check::answered_elsewhere(uint32_t n) const {
	if (n != apex_ && names_[n].has(NF_OWNER) && (names_[n].types() & TB_NS) != 0) return true;
	uint32_t length = 0;
	const uint8_t *key = names_.key(n, &length);
	uint8_t wild[ZS_MAX_DNAME_LENGTH + 2] = {1, '*'};
	for (uint32_t at = length > 0 ? 1u + key[0] : 0;; at += 1u + key[at]) {
		if (at > length) break;
		uint32_t a = at < length ? names_.find(key + at, length - at) : apex_;
		if (a != 0 && names_[a].has(NF_OWNER) &&
		    ((a != apex_ && (names_[a].types() & TB_NS) != 0) ||
		     (names_[a].types() & TB_DNAME) != 0))
			return true;
		memcpy(wild + 2, key + at, length - at);
		uint32_t w = names_.find(wild, length - at + 2);
		if (w != 0 && names_[w].has(NF_OWNER)) return true;
		if (at == length) break;
	}
	return false;
}

void zone_check::check_targets() {
	char name[NAME_TEXT_SIZE];
	static constexpr const char *kind_text[] = {"NS", "MX", "SRV", "CNAME"};
	uint32_t count = names_.targets.size();
	for (uint32_t i = 0; i < count; i++) {
		const target &t = names_.targets[i];
		const zname &z = names_[t.name];
		if (t.kind != CNAME_TARGET && (z.types() & TB_CNAME) != 0)
			report_target(t.name, t.kind, t.file, t.line);
		else if (t.kind == TK_NS && !incomplete_ && (z.types() & GLUE) == 0)
			report(t.file, t.line, 0, LEVEL_ERROR,
			       "NS target '%s' has no address record (A or AAAA) in the zone",
			       name_text(t.name, name));
		else if (t.kind != TK_NS && !incomplete_ && !z.has(NF_OWNER) &&
		         !answered_elsewhere(t.name))
			/* Often a name written without its final dot, and
			 * so below the origin. */
			report(t.file, t.line, 0, LEVEL_WARNING,
			       "%s target '%s' has no records in the zone", kind_text[t.kind],
			       name_text(t.name, name));
		else if ((t.kind == TK_MX || t.kind == TK_SRV) && !incomplete_ && z.has(NF_OWNER) &&
		         (z.types() & GLUE) == 0 && !(origin_length_ == 1 && t.name == apex_) &&
		         !answered_elsewhere(t.name))
			/* Mail and services go to an address (the root's
			 * "MX 0 ." says there is none). */
			report(t.file, t.line, 0, LEVEL_WARNING,
			       "%s target '%s' has no address record (A or AAAA) in the zone",
			       kind_text[t.kind], name_text(t.name, name));
	}
}

void zone_check::check_zone() {
	flush_pending();
	if (records_ == 0) {
		if (!incomplete_) report(0, 0, 0, LEVEL_ERROR, "zone file has no records");
		return;
	}
	const zname &apex = names_[apex_];
	/* The root's file without SOA is the root hints a hint zone reads,
	 * which the server loads without one. */
	bool hints = origin_length_ == 1 && (apex.types() & TB_SOA) == 0;
	if (!incomplete_ && !hints && (apex.types() & TB_SOA) == 0)
		report(0, 0, 0, LEVEL_ERROR, "zone '%s' has no SOA record", origin_text_);
	if (!incomplete_ && (apex.types() & TB_NS) == 0)
		report(0, 0, 0, LEVEL_ERROR, "zone '%s' has no NS records at its apex",
		       origin_text_);
	if (has_cuts_ || has_dname_) check_subtrees();
	check_targets();
}

} // namespace zonefile
