/*
 * The steps of the zone check that live in files of their own: the primary
 * server lists and static-stub servers (zone_servers.cc), and the dynamic
 * update and signing options (zone_updates.cc). Each takes the zone check's
 * running result and returns it, changed only by the problems it finds.
 */
#ifndef TOLM9_CHECK_ZONE_INTERNAL_H
#define TOLM9_CHECK_ZONE_INTERNAL_H 1

#include "check/internal.h"
#include "check/zone_names.h"
#include "check/zone_options.h"

/* The top-level `masters` statements by name, when there are many. */
struct masters_index;

/* Null when config holds few `masters` statements (a scan is cheaper) or
 * when no memory is left (the zones then scan the list). */
struct masters_index *masters_index_create(const cfg_obj *config, oru_mem *mctx);
void masters_index_destroy(struct masters_index **indexp, oru_mem *mctx);

/* What every zone of one view reads from the view and the global options;
 * looked up once per view instead of once per zone. */
struct zone_scope {
	const cfg_obj *voptions; /* null for the global scope */
	const cfg_obj *config;
	const cfg_obj *options; /* the global options block, or null */
	/* The forwarders a root zone must not repeat: the view's, else the
	 * global options'; null when neither sets any. */
	const cfg_obj *root_forwarders;
	/* By row of the zone option table: the view's (else the global) value of
	 * each address-match-list option, or null. */
	const cfg_obj *acl[ZONE_OPTION_ROWS];
	/* The index the masters lists of the zones are resolved through. */
	struct masters_index *masters;
	/* What building each inherited list gave (built once for the view, its
	 * messages logged again for every zone that inherits it), made when a
	 * zone first inherits one. */
	mutable struct inherited_acls *inherited;
};

/* zone_scope_release gives back what zone_scope_init took from mctx. */
void zone_scope_init(struct zone_scope *scope, const cfg_obj *voptions, const cfg_obj *config,
                     oru_mem *mctx);
void zone_scope_release(struct zone_scope *scope, oru_mem *mctx);

/* The zone-name key of a zone whose name is plain text (see
 * dns_name_isplaintext): false for any other name, which the zone check
 * parses. */
bool zone_plain_key(const cfg_obj *zconfig, struct zone_name_key *key);

/* verify_zone with the view's settings already looked up, and the zone's
 * plain key (null: the name is not plain) already made. */
oru_result verify_zone_in_scope(const cfg_obj *zconfig, const struct zone_scope *scope,
                                const struct zone_name_key *plain, struct zone_name_table *table,
                                dns_rdataclass vclass, cfg_aclconfctx *actx, oru_log *logctx,
                                oru_mem *mctx);

/* Slave and stub zones: the zone's `masters` list must exist and reach at
 * least one address through the top-level `masters` statements of config,
 * found through 'index' when there is one, else by a scan of the list. The
 * index keeps the expansion of each list a zone names alone, for the other
 * zones of the view that name it. */
oru_result verify_zone_masters(const cfg_obj *zoptions, const cfg_obj *config, const char *zname,
                               oru_result result, oru_log *logctx, oru_mem *mctx,
                               struct masters_index *index);

/* Static-stub zones: server addresses without port or scope, server names
 * valid and outside the zone. 'zone_name' is null when the zone's own name
 * is not valid; then the server names are not examined. */
oru_result verify_static_stub_servers(const cfg_obj *zconfig, const cfg_obj *zoptions,
                                      const char *zname, const dns_name *zone_name,
                                      oru_result result, oru_log *logctx);

/* Master and slave zones: allow-update against update-policy, the rules of
 * update-policy, auto-dnssec and sig-signing-type. */
oru_result verify_zone_updates(const cfg_obj *zoptions, const char *zname, unsigned int ztype,
                               oru_result result, oru_log *logctx);

#endif
