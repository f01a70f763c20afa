/*
 * Calls every function, and reads every variable, that the installed headers
 * declare: built against an installed libtolm9, it fails to link when a
 * header declares a name the library does not export. Each call's answer is
 * printed, one line per step, for the test to compare whole.
 *
 * usage: installed_api FILE   (FILE: a configuration that passes the check)
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <tolm9/tolm9.h>

/* Runs a fixed series of steps against the library and prints what each one answers. main sets up
   one memory context and one log context, parses config_text into a tree, and lends that tree to
   the helper functions, which only read it. Library callbacks print or collect text between the
   steps, so log and leak lines appear in the output at the point where they happen. Trees are
   released before the log context, and the log context before the memory context it was created
   from. */
static const char config_text[] =
    "options {\n"
    "\tdirectory \"/var/lib/morva\";\n"
    "\tport 53;\n"
    "\trecursion no;\n"
    "\tmax-cache-size 2k;\n"
    "\tnotify-source 192.0.2.1 port 5300;\n"
    "\tsig-validity-interval 10;\n"
    "};\n"
    "key \"ctl-key\" { algorithm hmac-sha256; secret \"c2VjcmV0\"; };\n"
    "server 10.0.0.0/8 { keys ctl-key; };\n"
    "acl internal { 192.0.2.0/24; };\n"
    "logging {\n"
    "\tchannel app { file \"app.log\"; };\n"
    "\tcategory app-events { app; };\n"
    "};\n";

/* Log sink: arg is the string given to oru_log_setsink. file and code may be NULL and get a
   placeholder, since passing NULL to %s is undefined. Levels up to LEVEL_ERROR print as "error",
   so a smaller number is the graver one. */
static void print_record(void *arg, const oru_logrecord *record) {
	printf("  %s: %s:%u:%u: %s: %s [%s]\n", (const char *)arg,
	       record->file != NULL ? record->file : "-", record->line, record->column,
	       record->level <= LEVEL_ERROR ? "error" : "warning", record->text,
	       record->code != NULL ? record->code : "no code");
}

/* Adds one to the int behind arg for each block reported. Only the last path component is printed
   and the line number is dropped, so the output depends neither on the build directory nor on
   where the allocating call stands. */
static void count_leak(void *arg, const char *file, unsigned int line, size_t size) {
	const char *base = strrchr(file, '/');
	(void)line;
	*(int *)arg += 1;
	printf("  leak: %s, %zu bytes\n", base != NULL ? base + 1 : file, size);
}

/* Turns variable arguments into the va_list that oru_log_vwrite takes; a plain call cannot build
   one. */
static void log_formatted(oru_log *lctx, const char *fmt, ...) {
	va_list ap;
	va_start(ap, fmt);
	oru_log_vwrite(lctx, "vwrite.conf", 2, 0, LEVEL_ERROR, fmt, ap);
	va_end(ap);
}

/* A bounded text collector. used excludes the terminator and stays at or below 4095. Initialising
   with {.used = 0} also zeroes buf, so it reads as an empty string before the first append. */
struct text {
	char buf[4096];
	size_t used;
};

static void append_text(void *closure, const char *text, size_t length) {
	struct text *t = closure;
	/* Text that does not fit is cut without an error. With used at 4000 and length 200, 4096 - 1 -
	   4000 leaves 95 bytes to copy and used ends at 4095. The subtraction cannot wrap, because
	   used never passes 4095. */
	if (length > sizeof(t->buf) - 1 - t->used) length = sizeof(t->buf) - 1 - t->used;
	memcpy(t->buf + t->used, text, length);
	t->used += length;
	t->buf[t->used] = 0;
}

/* Serves config_text under one name from static storage, so nothing has to be freed after the
   parse. The length leaves out the terminating zero. For another path the outputs stay untouched
   and the return value alone carries the answer. */
static int read_virtual(void *closure, const char *path, const char **textp, size_t *lengthp) {
	(void)closure;
	if (strcmp(path, "virtual.conf") != 0) return CFG_READ_FROMDISK;
	*textp = config_text;
	*lengthp = sizeof(config_text) - 1;
	return 0;
}

/* Names here are relative to the origin passed to tolm9_check_zonefile. The NS line starts with
   blanks and so keeps the owner @. The address of ns1 stands only in hosts.db, which makes the
   zone depend on the include being read. */
static const char zone_text[] = "$TTL 3600\n"
                                "@ IN SOA ns1 hostmaster 1 7200 3600 1209600 300\n"
                                "  IN NS ns1\n"
                                "$INCLUDE hosts.db\n";
static const char hosts_text[] = "ns1 IN A 192.0.2.53\n";

/* Unlike read_virtual, this answers an unknown name with an error number, not with
   CFG_READ_FROMDISK. */
static int read_zone_include(void *closure, const char *path, const char **textp, size_t *lengthp) {
	(void)closure;
	if (strcmp(path, "hosts.db") != 0) return 2; /* ENOENT */
	*textp = hosts_text;
	*lengthp = sizeof(hosts_text) - 1;
	return 0;
}

/* Gives NULL when the lookup fails. Most callers pass the result straight to an accessor, so a
   clause they name has to be present in the text that was parsed. */
static const cfg_obj *clause(const cfg_obj *map, const char *name) {
	const cfg_obj *obj = NULL;
	return cfg_map_get(map, name, &obj) == RESULT_SUCCESS ? obj : NULL;
}

/* Uses a context of its own, so the block left behind does not show in the count main prints at
   the end. */
static void memory(void) {
	oru_mem *mctx = NULL;
	int leaks = 0;
	void *block;
	char *copy;

	printf("memory: %s\n", oru_result_totext(oru_mem_create(&mctx)));
	block = oru_mem_get(mctx, 100);
	copy = oru_mem_strdup(mctx, "ctl-key");
	printf("  blocks %zu, bytes %zu, allocations %zu, copy %s\n", oru_mem_outstanding(mctx),
	       oru_mem_inuse(mctx), oru_mem_allocations(mctx), copy);
	/* oru_mem_put is told the size again and it must match the 100 requested above; oru_mem_free
	   takes the pointer alone. */
	oru_mem_put(mctx, block, 100);
	oru_mem_free(mctx, copy);
	printf("  blocks %zu, bytes %zu\n", oru_mem_outstanding(mctx), oru_mem_inuse(mctx));
	/* One block left behind on purpose: reported to our function, not stderr. */
	oru_mem_setleakfn(mctx, count_leak, &leaks);
	(void)oru_mem_get(mctx, 7);
	/* The leak function runs during this call, so leaks can be read only afterwards. The handle is
	   passed by address, and the next line shows whether it was cleared. */
	oru_mem_destroy(&mctx);
	printf("  leaks reported %d, context %s\n", leaks, mctx == NULL ? "gone" : "kept");
}

/* Has a lasting effect on lctx: it registers app-events, which config_text uses as a logging
   category. main checks the same tree before and after this call to show the difference. */
static void logging(oru_log *lctx) {
	static const char *const names[] = {"app-events", NULL};
	const oru_logcategory *category = oru_log_categorybyname(lctx, "SECURITY");
	size_t count = 0, i, sorted = 1;
	const oru_logcode *codes = oru_log_codes(&count);

	/* sorted starts at 1 and drops to 0 for good at the first pair out of order; equal neighbours
	   pass. Starting at 1 keeps i - 1 in range, and a list of no or one entry counts as sorted. */
	for (i = 1; i < count; i++)
		sorted &= strcmp(codes[i - 1].code, codes[i].code) <= 0;
	printf("log codes: %s, sorted %s\n", count > 0 ? "listed" : "none", sorted ? "yes" : "no");

	printf("  'SECURITY' is %s\n", category != NULL ? category->name : "unknown");
	printf("  'app-events' is %s\n",
	       oru_log_categorybyname(lctx, "app-events") != NULL ? "known" : "unknown");
	printf("  register: %s\n", oru_result_totext(oru_log_registercategories(lctx, names)));
	category = oru_log_categorybyname(lctx, "App-Events");
	printf("  'App-Events' is %s\n", category != NULL ? category->name : "unknown");
	oru_log_write(lctx, "write.conf", 1, 5, LEVEL_WARNING, "%d %s", 3, "words");
	log_formatted(lctx, "%s", "formatted");
}

/* Expects the tree of config_text and does not test for missing clauses. Each line pairs a type
   test with the matching accessor, so a wrong type shows next to the wrong value. */
static void accessors(const cfg_obj *tree, oru_log *lctx) {
	const cfg_obj *options = clause(tree, "options");
	const cfg_obj *obj, *sig, *key, *server, *acl, *list;
	const cfg_listelt *elt;
	oru_netaddr address;
	unsigned int i, prefixlen = 0;
	char text[ORU_NETADDR_FORMATSIZE];

	printf("options: map %d, %u clauses:", cfg_obj_ismap(options), cfg_map_count(options));
	for (i = 0; i < cfg_map_count(options); i++) {
		const char *name = NULL;
		obj = cfg_map_clause(options, i, &name);
		printf(" %s", obj != NULL ? name : "(none)");
	}
	/* After the loop i equals the clause count, one past the last valid index. The name is not
	   wanted here, so NULL is passed for it. */
	printf("; past the end: %s\n", cfg_map_clause(options, i, NULL) == NULL ? "none" : "some");

	obj = clause(options, "directory");
	printf("  directory: string %d, %s\n", cfg_obj_isstring(obj), cfg_obj_asstring(obj));
	obj = clause(options, "port");
	printf("  port: uint32 %d, %u\n", cfg_obj_isuint32(obj),
	       (unsigned int)cfg_obj_asuint32(obj));
	obj = clause(options, "recursion");
	printf("  recursion: boolean %d, %d\n", cfg_obj_isboolean(obj), cfg_obj_asboolean(obj));
	obj = clause(options, "max-cache-size");
	printf("  max-cache-size: uint64 %d, %llu\n", cfg_obj_isuint64(obj),
	       (unsigned long long)cfg_obj_asuint64(obj));
	obj = clause(options, "notify-source");
	oru_netaddr_fromsockaddr(&address, cfg_obj_assockaddr(obj));
	oru_netaddr_format(&address, text, sizeof(text));
	printf("  notify-source: sockaddr %d, %s port %u\n", cfg_obj_issockaddr(obj), text,
	       (unsigned int)oru_sockaddr_getport(cfg_obj_assockaddr(obj)));
	/* config_text gives only the number 10, which fills the validity field; the re-sign field is
	   still there, but void. */
	sig = clause(options, "sig-validity-interval");
	printf("  sig-validity-interval: tuple %d, validity %u, re-sign void %d\n",
	       cfg_obj_istuple(sig), (unsigned int)cfg_obj_asuint32(cfg_tuple_get(sig, "validity")),
	       cfg_obj_isvoid(cfg_tuple_get(sig, "re-sign")));

	server = cfg_listelt_value(cfg_list_first(clause(tree, "server")));
	obj = cfg_map_getname(server);
	cfg_obj_asnetprefix(obj, &address, &prefixlen);
	oru_netaddr_format(&address, text, sizeof(text));
	printf("server: netprefix %d, %s/%u\n", cfg_obj_isnetprefix(obj), text, prefixlen);
	/* Both tests are negated, so 1 is the good answer: neither the tree nor the server map reports
	   an unread include or a lost part. */
	printf("every include read: %d, nothing lost: %d\n",
	       !cfg_map_unread(tree) && !cfg_map_unread(server),
	       !cfg_map_incomplete(tree) && !cfg_map_incomplete(server));

	acl = cfg_listelt_value(cfg_list_first(clause(tree, "acl")));
	list = cfg_tuple_get(acl, "value");
	elt = cfg_list_first(list);
	cfg_obj_asnetprefix(cfg_listelt_value(elt), &address, &prefixlen);
	oru_netaddr_format(&address, text, sizeof(text));
	printf("acl %s: list %d, %u element(s), first %s/%u, second %s\n",
	       cfg_obj_asstring(cfg_tuple_get(acl, "name")), cfg_obj_islist(list),
	       cfg_list_length(list), text, prefixlen,
	       cfg_list_next(elt) == NULL ? "none" : "some");

	/* The position refers to buffer.conf, the name main gave the buffer; the key statement is on
	   the ninth line of config_text. */
	key = cfg_listelt_value(cfg_list_first(clause(tree, "key")));
	printf("key %s at %s:%u:%u: %s\n", cfg_obj_asstring(cfg_map_getname(key)),
	       cfg_obj_file(key), cfg_obj_line(key), cfg_obj_column(key),
	       oru_result_totext(tolm9_check_key(key, lctx)));
	cfg_obj_log(key, lctx, LEVEL_WARNING, "key '%s' logged against", "ctl-key");
}

/* Prints the tree with its secrets masked and parses the result again, which shows that masked
   output is still valid configuration. The printed text has to fit in struct text, or the second
   parse would see it cut short. */
static void printing(const cfg_obj *tree, oru_mem *mctx) {
	struct text print = {.used = 0};
	cfg_obj *again = NULL;
	oru_result result;

	cfg_print(tree, CFG_PRINTER_XKEY, append_text, &print);
	result = cfg_parse_buffer(print.buf, print.used, NULL, NULL, NULL, mctx, &again);
	printf("print: secret %s, hidden %s, parses again: %s\n",
	       strstr(print.buf, "c2VjcmV0") != NULL ? "shown" : "not shown",
	       strstr(print.buf, "\"****\"") != NULL ? "yes" : "no", oru_result_totext(result));
	cfg_obj_destroy(&again);
}

/* A caller's tasks, here run one after another on this thread: the text is
 * cut after every statement (pieces of at least one byte) all the same. */
static void run_in_order(void *closure, unsigned int count, cfg_taskfn task, void *arg) {
	/* The counter goes up once per call of this runner, not once per task: a batch of five tasks
	   adds one. */
	unsigned int i;
	(*(unsigned int *)closure)++;
	for (i = 0; i < count; i++)
		task(arg, i);
}

/* whole is the tree main parsed from the same text in one go. The two trees are compared through
   their printed form, as far as the collectors hold it. */
static void pieces(const cfg_obj *whole, const char *file, oru_log *lctx, oru_mem *mctx) {
	unsigned int runs = 0;
	cfg_tasks tasks = {run_in_order, &runs, 4, 1};
	struct text one = {.used = 0}, other = {.used = 0};
	cfg_obj *tree = NULL;
	oru_result result = cfg_parse_buffer_tasks(config_text, sizeof(config_text) - 1,
	                                           "buffer.conf", NULL, &tasks, lctx, mctx, &tree);
	cfg_print(whole, 0, append_text, &one);
	cfg_print(tree, 0, append_text, &other);
	printf("parse buffer in pieces: %s, tasks run %s, the same tree: %s\n",
	       oru_result_totext(result), runs > 0 ? "yes" : "no",
	       strcmp(one.buf, other.buf) == 0 ? "yes" : "no");
	cfg_obj_destroy(&tree);
	tasks.piece_bytes = 0; /* a short file is parsed whole */
	/* tasks still points at runs, so the counter is cleared to make the next line report the file
	   parse alone. */
	runs = 0;
	result = cfg_parse_file_tasks(file, NULL, NULL, NULL, &tasks, lctx, mctx, &tree);
	printf("parse file with tasks: %s, tasks run %u (under %zu bytes)\n",
	       oru_result_totext(result), runs, (size_t)CFG_PIECES_FROM);
	cfg_obj_destroy(&tree);
}

/* What scripts read: a value by JSON pointer, names, the files read, and
 * the differences of two trees. */
static void count_change(void *closure, const cfg_change *change) {
	struct text *t = closure;
	/* A change without a clause concerns the statement as a whole, and one without new text falls
	   back on the old text. */
	const char *what = change->clause != NULL ? change->clause : change->statement;
	const char *value = change->new_text != NULL ? change->new_text : change->old_text;
	/* Text already collected means an earlier change was recorded, so only the first is kept; the
	   total comes from cfg_diff through its own counter. */
	if (t->used > 0) return;
	append_text(t, change->kind == CFG_CHANGE_ADDED ? "+ " : "~ ", 2);
	append_text(t, what, strlen(what));
	append_text(t, " ", 1);
	append_text(t, value, strlen(value));
}

static void scripts(const cfg_obj *tree, oru_mem *mctx) {
	struct text json = {.used = 0};
	struct text changed = {.used = 0};
	char name[64];
	char cls[16];
	size_t changes = 0;
	cfg_obj *other = NULL;
	/* Differs from config_text in the port, drops its other statements and adds a zone. The zone
	   name has mixed case and a final dot, so the output shows how cfg_zone_name writes such a
	   name. */
	static const char other_text[] =
	    "options { directory \"/var/lib/morva\"; port 5353; };\n"
	    "zone \"Example.COM.\" chaos { type master; file \"f\"; };\n";
	oru_result result =
	    cfg_print_json(tree, "/key/ctl-key/secret", CFG_PRINTER_XKEY | CFG_PRINTER_ONELINE,
	                   append_text, &json);
	/* The format has no newline of its own; the line ends only with the one that the JSON text
	   brings. */
	printf("json /key/ctl-key/secret: %s, %s", oru_result_totext(result), json.buf);
	/* config_text sets no pid-file, so this shows the answer for a pointer that leads nowhere.
	   json is passed only as a place to write and is not printed again. */
	printf("json /options/pid-file: %s\n",
	       oru_result_totext(cfg_print_json(tree, "/options/pid-file", 0, append_text, &json)));
	printf("files: %u, the first %s\n", cfg_tree_filecount(tree), cfg_tree_file(tree, 0));

	result = cfg_parse_buffer(other_text, sizeof(other_text) - 1, "other.conf", NULL, NULL,
	                          mctx, &other);
	cfg_zone_name(cfg_listelt_value(cfg_list_first(clause(other, "zone"))), name, sizeof(name));
	printf("zone name: %s, class %s", name,
	       cfg_statement_class(cfg_listelt_value(cfg_list_first(clause(other, "zone"))), cls,
	                           sizeof(cls))
	           ? cls
	           : "none");
	result = cfg_diff(tree, other, mctx, count_change, &changed, &changes);
	printf("; diff: %s, %zu change(s), the first: %s\n", oru_result_totext(result), changes,
	       changed.buf);
	cfg_obj_destroy(&other);
}

static void addresses(void) {
	oru_sockaddr addrs[4];
	oru_netaddr address;
	int count = 0;
	char text[ORU_NETADDR_FORMATSIZE];
	oru_result result = tolm9_getaddresses("192.0.2.7", 853, addrs, 4, &count);

	printf("getaddresses: %s, %d address(es)", oru_result_totext(result), count);
	/* addrs is not initialised, so its first entry may be read only after success with at least
	   one address. */
	if (result == RESULT_SUCCESS && count > 0) {
		oru_netaddr_fromsockaddr(&address, &addrs[0]);
		oru_netaddr_format(&address, text, sizeof(text));
		printf(", %s port %u", text, (unsigned int)oru_sockaddr_getport(&addrs[0]));
	}
	printf("\n");
}

int main(int argc, char **argv) {
	oru_mem *mctx = NULL;
	oru_log *lctx = NULL;
	cfg_obj *tree = NULL;
	oru_result result;

	if (argc != 2) {
		fprintf(stderr, "usage: %s FILE\n", argv[0]);
		return 2;
	}
	printf("libtolm9 %s, interface %u, revision %u, age %u\n", tolm9_version,
	       tolm9_libinterface, tolm9_librevision, tolm9_libage);
	memory();

	/* The order matters: the log context is built from mctx, and || skips its creation when the
	   memory context could not be made. */
	if (oru_mem_create(&mctx) != RESULT_SUCCESS ||
	    oru_log_create(mctx, &lctx) != RESULT_SUCCESS)
		return 1;
	oru_log_setsink(lctx, print_record, "message");

	result = cfg_parse_file(argv[1], NULL, lctx, mctx, &tree);
	printf("parse file: %s\n", oru_result_totext(result));
	/* The tree of FILE is dropped at once; the steps below use the one from config_text, so their
	   values do not depend on the file given. */
	cfg_obj_destroy(&tree);

	result = cfg_parse_buffer(config_text, sizeof(config_text) - 1, "buffer.conf", NULL, lctx,
	                          mctx, &tree);
	printf("parse buffer: %s\n", oru_result_totext(result));
	printf("check with the default categories: %s\n",
	       oru_result_totext(tolm9_check_morvaconf(tree, lctx, mctx)));
	logging(lctx);
	printf("check with 'app-events' registered: %s\n",
	       oru_result_totext(tolm9_check_morvaconf(tree, lctx, mctx)));
	accessors(tree, lctx);
	printing(tree, mctx);
	pieces(tree, argv[1], lctx, mctx);
	scripts(tree, mctx);
	cfg_obj_destroy(&tree);

	result = cfg_parse_file_reader("virtual.conf", NULL, read_virtual, NULL, lctx, mctx, &tree);
	printf("parse through a reader: %s, tree from virtual.conf: %s\n",
	       oru_result_totext(result),
	       tree != NULL ? cfg_obj_file(clause(tree, "options")) : "none");
	cfg_obj_destroy(&tree);

	/* The file a configuration names, opened as the parser opens it; a
	 * directory is no regular file. */
	int fd = -1;
	int opened = cfg_file_open(NULL, argv[1], CFG_FILE_REGULAR, &fd);
	printf("open the file: %s\n", opened == 0 && fd >= 0 ? "opened" : "refused");
	if (fd >= 0) close(fd);
	/* fd still holds the number closed above, so the test for -1 below also shows that a refused
	   open resets it. */
	opened = cfg_file_open("/", "/", CFG_FILE_REGULAR, &fd);
	printf("open the root directory: %s\n",
	       opened == CFG_READ_NOTREGULAR && fd == -1 ? "not a regular file" : "opened");

	addresses();

	result = tolm9_check_zonefile(zone_text, sizeof(zone_text) - 1, "example.com.db",
	                              "example.com", "IN", read_zone_include, NULL, lctx, mctx);
	printf("zone file: %s\n", oru_result_totext(result));

	oru_log_destroy(&lctx);
	/* Counted after the trees and the log context are gone and while mctx still exists, so a block
	   that any of them failed to return shows here. */
	printf("blocks left: %zu\n", oru_mem_outstanding(mctx));
	oru_mem_destroy(&mctx);
	return 0;
}
