/*
 * Statement names and classes in the canonical forms that scripts read: a
 * zone's name as the name printer gives it, a class as its mnemonic in
 * capitals, and which clauses hold statements known by their names.
 */
#include <cstdio>
#include <cstring>

#include <dns/name.h>
#include <dns/rdata.h>
#include <oru/ascii.h>
#include <orucfg/script.h>

#include "script_internal.h"

namespace orucfg {

// Tries three ways in turn: a straight copy of plain text, a parse and print, and, for a name that
// is empty, too long or does not parse, its text as written. Each ends buf with a NUL and cuts the
// name to fit; a size of 0 writes nothing.
void format_zone_name(const cfg_obj *name, bool downcase, char *buf, size_t size) {
	if (size == 0) return;
	const char *text = cfg_obj_asstring(name);
	size_t length = std::strlen(text);
	/* Most names are written as the name printer gives them (but for their
	 * case and a final dot): those need no parse. */
	unsigned int plain = 0;
	if (length < 4096 &&
	    dns_name_isplaintext(text, static_cast<unsigned int>(length), &plain)) {
		// One byte is kept for the NUL: with plain 11 and size 8, n is 7 and the NUL goes to
		// buf[7].
		size_t n = plain < size ? plain : size - 1;
		for (size_t i = 0; i < n; i++) {
			auto c = static_cast<unsigned char>(text[i]);
			buf[i] = static_cast<char>(downcase ? oru_ascii_lower(c) : c);
		}
		buf[n] = '\0';
		return;
	}
	unsigned char storage[DNS_NAME_MAXWIRE];
	oru_buffer source, target;
	dns_name parsed;
	dns_name_init(&parsed, nullptr);
	oru__buffer_init(&target, storage, sizeof(storage));
	dns_name_setbuffer(&parsed, &target);
	bool ok = false;
	if (length > 0 && length < 4096) {
		oru__buffer_init(&source, text, static_cast<unsigned int>(length));
		oru__buffer_add(&source, static_cast<unsigned int>(length));
		ok =
		    dns_name_fromtext(&parsed, &source, dns_rootname,
		                      downcase ? DNS_NAME_DOWNCASE : 0u, nullptr) == RESULT_SUCCESS;
	}
	parsed.buffer = nullptr;
	if (ok) {
		// Printed at full length first, then cut to size by snprintf. The case needs no loop here,
		// since the parse was already asked to lower it.
		char printed[DNS_NAME_FORMATSIZE];
		dns_name_format(&parsed, printed, sizeof(printed));
		std::snprintf(buf, size, "%s", printed);
		return;
	}
	std::snprintf(buf, size, "%s", text);
	if (downcase)
		for (char *p = buf; *p != '\0'; p++)
			*p = static_cast<char>(oru_ascii_lower(static_cast<unsigned char>(*p)));
}

// True means that buf holds text, not that the class is valid: an unknown word is also returned,
// in capitals. When cls is not a string the result is false and buf is empty, which zone_key takes
// as "no class written".
bool format_class(const cfg_obj *cls, char *buf, size_t size) {
	if (size == 0) return false;
	buf[0] = '\0';
	if (!cfg_obj_isstring(cls)) return false;
	const char *text = cfg_obj_asstring(cls);
	oru_textregion region{text, static_cast<unsigned int>(std::strlen(text))};
	dns_rdataclass value = 0;
	if (dns_rdataclass_fromtext(&value, &region) != RESULT_SUCCESS) {
		/* Not a class (the check says so): the word in capitals. */
		std::snprintf(buf, size, "%s", text);
		for (char *p = buf; *p != '\0'; p++)
			*p = static_cast<char>(oru_ascii_upper(static_cast<unsigned char>(*p)));
		return true;
	}
	switch (value) {
	case dns_rdataclass_in:
		std::snprintf(buf, size, "IN");
		break;
	case dns_rdataclass_chaos:
		std::snprintf(buf, size, "CH");
		break;
	case dns_rdataclass_hs:
		std::snprintf(buf, size, "HS");
		break;
	case dns_rdataclass_none:
		std::snprintf(buf, size, "NONE");
		break;
	case dns_rdataclass_any:
		std::snprintf(buf, size, "ANY");
		break;
	default:
		// A class without a mnemonic above is written by number, so the value 42 gives CLASS42.
		std::snprintf(buf, size, "CLASS%u", static_cast<unsigned>(value));
		break;
	}
	return true;
}

// The key is the zone's name, with "/" and the class added unless that is IN: example.com in class
// CH gives example.com/CH. The zone's own class goes before view_class, and a null view_class
// counts as IN. view_class must be in capitals as format_class writes it, because "in" would not
// compare equal to "IN".
void zone_key(const cfg_obj *zone, const char *view_class, bool downcase, char *buf, size_t size) {
	format_zone_name(cfg_tuple_get(zone, "name"), downcase, buf, size);
	char written[32];
	const char *cls = view_class != nullptr ? view_class : "IN";
	if (format_class(cfg_tuple_get(zone, "class"), written, sizeof(written))) cls = written;
	if (std::strcmp(cls, "IN") == 0) return;
	size_t used = std::strlen(buf);
	if (used < size) std::snprintf(buf + used, size - used, "/%s", cls);
}

// Recognised by shape: exactly the fields name, class and options, in this order, with a map as
// the last. A type that changes its field names or order stops being found here.
bool is_zone_or_view(const cfg_type *type) {
	if (type == nullptr || type->kind != TK_TUPLE || type->fields.size() != 3) return false;
	return std::strcmp(type->fields[0].name, "name") == 0 &&
	       std::strcmp(type->fields[1].name, "class") == 0 &&
	       std::strcmp(type->fields[2].name, "options") == 0 &&
	       type->fields[2].type->kind == TK_MAP;
}

// Zones and views share the tuple's shape; the name of the options block tells them apart.
bool is_zone_type(const cfg_type *type) {
	return is_zone_or_view(type) && type->fields[2].type->block != nullptr &&
	       std::strcmp(type->fields[2].type->block->name, "zone") == 0;
}

// Each clause of the top block is a statement. In a view, just those whose name the top block also
// has are; the view's other clauses are not.
bool statement_row(const cfg_block *block, const cfg_clause &row) {
	if (block == &top_block) return true;
	if (std::strcmp(block->name, "view") != 0) return false;
	return block_find(&top_block, row.name, std::strlen(row.name)) >= 0;
}

// A keyed clause may repeat and carries a name, either as a named map or as a tuple whose first
// field is "name". Those are the two places statement_name reads.
bool keyed_row(const cfg_block *block, const cfg_clause &row) {
	if ((row.flags & C_MULTI) == 0 || !statement_row(block, row)) return false;
	const cfg_type *t = row.type;
	if (t->kind == TK_NAMEDMAP) return true;
	return t->kind == TK_TUPLE && !t->fields.empty() &&
	       std::strcmp(t->fields[0].name, "name") == 0;
}

// The first field of a tuple is returned without a look at what it is called, so the result is a
// name just for elements of clauses that keyed_row accepts.
const cfg_obj *statement_name(const cfg_obj *elem) {
	if (cfg_obj_ismap(elem)) return cfg_map_getname(elem);
	if (cfg_obj_istuple(elem)) return as_tuple(elem)->fields()[0];
	return nullptr;
}

} // namespace orucfg

using namespace orucfg;

extern "C" {

// buf is emptied first, so a zone whose name is not a string leaves "" and not old contents. The
// case is kept as written.
void cfg_zone_name(const cfg_obj *zone, char *buf, size_t size) {
	if (buf == nullptr || size == 0) return;
	buf[0] = '\0';
	const cfg_obj *name = cfg_tuple_get(zone, "name");
	if (cfg_obj_isstring(name)) format_zone_name(name, false, buf, size);
}

bool cfg_statement_class(const cfg_obj *statement, char *buf, size_t size) {
	if (buf == nullptr || size == 0) return false;
	return format_class(cfg_tuple_get(statement, "class"), buf, size);
}

unsigned int cfg_tree_filecount(const cfg_obj *tree) {
	const char *const *files = nullptr;
	return tree_files(tree, &files);
}

// tree_files gives 0 for a null tree or an object that is not a root, so the test of i also keeps
// the null files pointer from being read.
const char *cfg_tree_file(const cfg_obj *tree, unsigned int i) {
	const char *const *files = nullptr;
	unsigned int n = tree_files(tree, &files);
	return i < n ? files[i] : nullptr;
}

} // extern "C"
