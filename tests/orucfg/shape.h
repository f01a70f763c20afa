// Test helpers of the parser tests: a text parsed into a tree that lives as
// long as the helper, and a one-line picture of an object (its kind, value
// and, for tuples and maps, the names of its parts) so that a table row can
// say which tree a snippet gives.
//
//   string "x"   keyword kw:none   number 42   size u64:1024   boolean yes
//   socket address sa:10.0.0.1#53  prefix 10.0.0.0/8  void void
//   list [a, b]  tuple (name="x" class=void)  map {type: "master"; file: "f"}
//   a map with a name of its own: "k"{algorithm: "a"}
#pragma once

#include <arpa/inet.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <orucfg/cfg.h>

#include "capture.h"
#include "grammar.h"
#include "tree.h"

namespace tolm9test {

class Parsed {
      public:
	explicit Parsed(std::string_view text, const char *file = kTestFile,
	                const cfg_parseopts *opts = nullptr) {
		result = cfg_parse_buffer(text.data(), text.size(), file, opts, cap_.log(),
		                          cap_.mem(), &tree_);
	}
	struct from_file {};
	Parsed(from_file, const char *path, const cfg_parseopts *opts = nullptr) {
		result = cfg_parse_file(path, opts, cap_.log(), cap_.mem(), &tree_);
	}
	~Parsed() { cfg_obj_destroy(&tree_); }
	Parsed(const Parsed &) = delete;
	Parsed &operator=(const Parsed &) = delete;

	const cfg_obj *root() const { return tree_; }
	const std::vector<Message> &messages() const { return cap_.messages; }
	const std::vector<unsigned> &columns() const { return cap_.columns; }
	oru_mem *mem() const { return cap_.mem(); }
	oru_log *log() const { return cap_.log(); }
	oru_result result = RESULT_FAILURE;

      private:
	Capture cap_;
	cfg_obj *tree_ = nullptr;
};

// A clause of a map, or null.
inline const cfg_obj *clause(const cfg_obj *map, const char *name) {
	const cfg_obj *obj = nullptr;
	return cfg_map_get(map, name, &obj) == RESULT_SUCCESS ? obj : nullptr;
}

// The first element of a list (or the object itself when it is no list).
inline const cfg_obj *first(const cfg_obj *obj) {
	return cfg_obj_islist(obj) ? cfg_listelt_value(cfg_list_first(obj)) : obj;
}

inline std::string print_tree(const cfg_obj *obj, unsigned flags = 0) {
	std::string out;
	cfg_print(
	    obj, flags,
	    [](void *closure, const char *text, size_t length) {
		    static_cast<std::string *>(closure)->append(text, length);
	    },
	    &out);
	return out;
}

inline std::string shape(const cfg_obj *obj) {
	using namespace orucfg;
	if (obj == nullptr) return "null";
	char b[96];
	switch (obj->kind()) {
	case OBJ_VOID:
		return "void";
	case OBJ_STRING:
		return "\"" + std::string(cfg_obj_asstring(obj)) + "\"";
	case OBJ_KEYWORD:
		return std::string("kw:") + as_string(obj)->text();
	case OBJ_UINT32:
		return std::to_string(cfg_obj_asuint32(obj));
	case OBJ_UINT64:
		return "u64:" + std::to_string(cfg_obj_asuint64(obj));
	case OBJ_BOOLEAN:
		return cfg_obj_asboolean(obj) ? "yes" : "no";
	case OBJ_SOCKADDR: {
		const oru_sockaddr *sa = cfg_obj_assockaddr(obj);
		char a[INET6_ADDRSTRLEN] = "?";
		unsigned port = 0, zone = 0;
		if (sa->type.sa.sa_family == AF_INET) {
			inet_ntop(AF_INET, &sa->type.sin.sin_addr, a, sizeof(a));
			port = ntohs(sa->type.sin.sin_port);
		} else if (sa->type.sa.sa_family == AF_INET6) {
			inet_ntop(AF_INET6, &sa->type.sin6.sin6_addr, a, sizeof(a));
			port = ntohs(sa->type.sin6.sin6_port);
			zone = sa->type.sin6.sin6_scope_id;
		}
		if (zone != 0)
			std::snprintf(b, sizeof(b), "sa:%s%%%u#%u", a, zone, port);
		else
			std::snprintf(b, sizeof(b), "sa:%s#%u", a, port);
		return b;
	}
	case OBJ_NETPREFIX: {
		oru_netaddr na;
		unsigned len = 0;
		cfg_obj_asnetprefix(obj, &na, &len);
		char a[INET6_ADDRSTRLEN] = "?";
		inet_ntop(static_cast<int>(na.family), &na.type, a, sizeof(a));
		if (na.zone != 0)
			std::snprintf(b, sizeof(b), "%s%%%u/%u", a, na.zone, len);
		else
			std::snprintf(b, sizeof(b), "%s/%u", a, len);
		return b;
	}
	case OBJ_LIST: {
		std::string s = "[";
		for (const cfg_listelt *e = cfg_list_first(obj); e != nullptr;
		     e = cfg_list_next(e)) {
			if (s.size() > 1) s += ", ";
			s += shape(cfg_listelt_value(e));
		}
		return s + "]";
	}
	case OBJ_TUPLE: {
		const obj_tuple *t = as_tuple(obj);
		std::string s = "(";
		for (size_t i = 0; i < t->type()->fields.size(); i++) {
			if (i > 0) s += " ";
			s += t->type()->fields[i].name;
			s += "=";
			s += shape(t->fields()[i]);
		}
		return s + ")";
	}
	case OBJ_MAP: {
		const obj_map *m = as_map(obj);
		std::string s = m->name() != nullptr ? shape(m->name()) : "";
		s += "{";
		for (uint32_t i = 0; i < m->count(); i++) {
			if (i > 0) s += "; ";
			s += m->block()->rows[m->rows()[i]].treename;
			s += ": ";
			s += shape(m->values()[i]);
		}
		return s + "}";
	}
	}
	return "?";
}

} // namespace tolm9test

namespace tolm9test {

// An object by path: "top/NAME" (a top-level clause), "options/NAME",
// "zone/NAME" and "view/NAME" (a clause of the first zone's or view's
// statement map); a repeated clause gives its list.
inline const cfg_obj *at(const cfg_obj *root, std::string_view path) {
	size_t slash = path.find('/');
	std::string where(path.substr(0, slash)), name(path.substr(slash + 1));
	const cfg_obj *map = nullptr;
	if (where == "top")
		map = root;
	else if (where == "options")
		map = clause(root, "options");
	else if (where == "zone" || where == "view")
		map = cfg_tuple_get(first(clause(root, where.c_str())), "options");
	return clause(map, name.c_str());
}

} // namespace tolm9test

namespace tolm9test {

// Calls use(tree, path) once for every fixture under the test data that
// parses. Includes are taken from the current directory, so each file is
// tried from its own folder and then from the parser fixtures' one.
template <typename Use> void for_each_parsed_fixture(Use use) {
	namespace fs = std::filesystem;
	fs::path cwd = fs::current_path();
	for (const auto &entry : fs::recursive_directory_iterator(TOLM9_TEST_DATA)) {
		if (!entry.is_regular_file() || entry.path().extension() != ".conf") continue;
		for (const fs::path &dir :
		     {entry.path().parent_path(), fs::path(TOLM9_TEST_DATA) / "parser"}) {
			fs::current_path(dir);
			Parsed p(Parsed::from_file{}, entry.path().c_str());
			fs::current_path(cwd);
			if (p.result != RESULT_SUCCESS) continue;
			use(p, entry.path());
			break;
		}
	}
}

} // namespace tolm9test
