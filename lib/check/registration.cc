/*
 * Duplicate detection shared by the checks: a table of name copies that
 * reports the second definition of a name against the first one's file and
 * line, and the small helpers most checks use (domain-name parse, the file
 * name of a first definition).
 */
#include <string.h>

#include "check/internal.h"

const char *check_file_or_unknown(const cfg_obj *obj) {
	const char *file = cfg_obj_file(obj);
	return file != nullptr ? file : "<unknown file>";
}

oru_result check_parse_name(struct check_name *out, const char *text, unsigned int options) {
	size_t length = strlen(text);
	oru_buffer source;
	oru_buffer target;

	dns_name_init(&out->name, nullptr);
	oru__buffer_init(&target, out->storage, sizeof(out->storage));
	dns_name_setbuffer(&out->name, &target);

	oru__buffer_init(&source, text, static_cast<unsigned int>(length));
	oru__buffer_add(&source, static_cast<unsigned int>(length));
	oru_result result = dns_name_fromtext(&out->name, &source, dns_rootname, options, nullptr);
	/* The wire form lives in out->storage; the buffer wrapper is this
	 * frame's, so the name must not keep a pointer to it. */
	out->name.buffer = nullptr;
	return result;
}

void release_registered_name(char *key, unsigned int type, void *value, void *userarg) {
	(void)type;
	(void)value;
	oru_mem_free(static_cast<oru_mem *>(userarg), key);
}

oru_result check_create_name_table(oru_mem *mctx, unsigned int size, oru_symtab **symtabp) {
	return oru_symtab_create(mctx, size, release_registered_name, mctx, 0, symtabp);
}

oru_result register_unique_name(const cfg_obj *obj, const char *key, unsigned int value,
                                oru_symtab *symtab, const char *fmt, oru_log *logctx,
                                oru_mem *mctx) {
	char *copy = oru_mem_strdup(mctx, key);
	if (copy == nullptr) return RESULT_NOMEMORY;

	oru_result result = oru_symtab_define(symtab, copy, value, const_cast<cfg_obj *>(obj), 0);
	if (result == RESULT_SUCCESS) return RESULT_SUCCESS; /* the table owns the copy */

	if (result == RESULT_EXISTS) {
		void *symvalue = nullptr;
		CHECK_RUNTIME(oru_symtab_lookup(symtab, key, value, &symvalue) == 0);
		const cfg_obj *first = static_cast<const cfg_obj *>(symvalue);
		cfg_obj_log(obj, logctx, LEVEL_ERROR, fmt, copy, check_file_or_unknown(first),
		            cfg_obj_line(first));
	}
	oru_mem_free(mctx, copy);
	return result;
}
