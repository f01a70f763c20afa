/*
 * The configuration language: every value type and every block, as tables.
 *
 * Types are defined bottom-up (a tuple after the types of its fields, a
 * block after the types of its rows). The options, views and zones share one
 * table whose rows say where they may stand (W_O, W_V, W_Z), in
 * scope_rows.h; every other block has a table of its own here. The types
 * that table names have external linkage, so that it can name them.
 */
#include "scope_rows.h"

#include <iterator>

namespace orucfg {

using word_text = const char *const;

/* ---- scalars ----------------------------------------------------------- */

constexpr cfg_type t_string{.name = "a string", .kind = TK_STRING};
// A type here names only the members its kind uses, and the others keep their defaults. C++ wants
// designators in the order the members are declared, so .flags has to come before .words when a
// type sets both.
constexpr cfg_type t_uint32{.name = "a number", .kind = TK_UINT32};
// The same kind as t_uint32, set apart by NUM_PORT alone. A field that should be held to a port
// number must therefore point at t_port, because t_uint32 carries no flag to tell the two apart.
constexpr cfg_type t_port{.name = "a port number", .kind = TK_UINT32, .flags = NUM_PORT};
constexpr cfg_type t_boolean{.name = "'yes' or 'no'", .kind = TK_BOOLEAN};
constexpr cfg_type t_size{.name = "a size", .kind = TK_SIZE};
constexpr cfg_type t_void{.name = "nothing", .kind = TK_VOID};
constexpr cfg_type t_netprefix{.name = "a network prefix", .kind = TK_NETPREFIX};

/* ---- addresses ------------------------------------------------------- */

constexpr cfg_type t_sockaddr{
    .name = "an IP address", .kind = TK_SOCKADDR, .flags = SA_V4 | SA_V6 | SA_PORT};
// The plain source types differ from the query-source ones below by a single flag, SA_ADDRESS_KW.
// Keep the v4 and v6 variants in step: they differ only in SA_V4 against SA_V6.
constexpr cfg_type t_source4{.name = "an IPv4 address or '*'",
                             .kind = TK_SOCKADDR,
                             .flags = SA_V4 | SA_WILDCARD | SA_PORT | SA_PORT_WILDCARD};
constexpr cfg_type t_source6{.name = "an IPv6 address or '*'",
                             .kind = TK_SOCKADDR,
                             .flags = SA_V6 | SA_WILDCARD | SA_PORT | SA_PORT_WILDCARD};
// The address forms of t_source4 plus SA_ADDRESS_KW. Only the two query-source types set that flag
// here, so transfer-source and notify-source in server_rows do not get it.
constexpr cfg_type t_querysource4{.name = "an IPv4 address or '*'",
                                  .kind = TK_SOCKADDR,
                                  .flags = SA_V4 | SA_WILDCARD | SA_PORT | SA_PORT_WILDCARD |
                                           SA_ADDRESS_KW};
constexpr cfg_type t_querysource6{.name = "an IPv6 address or '*'",
                                  .kind = TK_SOCKADDR,
                                  .flags = SA_V6 | SA_WILDCARD | SA_PORT | SA_PORT_WILDCARD |
                                           SA_ADDRESS_KW};
// Both families, with a wildcard for the address and for the port. The statistics address below
// leaves out SA_PORT_WILDCARD, so the two are not interchangeable although their names read the
// same.
constexpr cfg_type t_controls_addr{.name = "an IP address or '*'",
                                   .kind = TK_SOCKADDR,
                                   .flags =
                                       SA_V4 | SA_V6 | SA_WILDCARD | SA_PORT | SA_PORT_WILDCARD};
constexpr cfg_type t_stats_addr{.name = "an IP address or '*'",
                                .kind = TK_SOCKADDR,
                                .flags = SA_V4 | SA_V6 | SA_WILDCARD | SA_PORT};
// No SA_PORT, unlike t_sockaddr, although both are called "an IP address" in messages. The suffix
// of a dns64 block uses it, where a port would have no meaning.
constexpr cfg_type t_bare_addr{
    .name = "an IP address", .kind = TK_SOCKADDR, .flags = SA_V4 | SA_V6};

// The type has a kind and a name but no pointer to its elements. That lets the negated element
// below point back at aml_type, so lists nest to any depth without a forward declaration.
constexpr cfg_type aml_type{.name = "an address match list", .kind = TK_AML};

namespace {
// An F_KW field is introduced by a word. With nullptr in the fourth place the word is the field's
// own name, so this one is written as key followed by a string; f_range below shows a field whose
// word differs from its name.
constexpr cfg_field f_aml_key[] = {{"key", &t_string, F_KW, nullptr}};
// A negated element holds a whole match list, not a single address, which is where the recursion
// through aml_type closes.
constexpr cfg_field f_aml_negated[] = {{"negated", &aml_type, F_POS, nullptr}};
} // namespace
// The type lies outside the unnamed namespace while its field array stays inside: other code needs
// to name the type and reaches the fields through its pointer.
constexpr cfg_type aml_key_type{.name = "a key reference", .kind = TK_TUPLE, .fields = f_aml_key};
constexpr cfg_type aml_negated_type{
    .name = "a negated element", .kind = TK_TUPLE, .fields = f_aml_negated};

/* ---- keyword sets ---------------------------------------------------- */

constexpr word_text w_forward[] = {"first", "only"};
constexpr word_text w_transfer_format[] = {"one-answer", "many-answers"};
constexpr word_text w_check_mode[] = {"fail", "warn", "ignore"};
constexpr word_text w_masterfile_format[] = {"text", "raw"};
constexpr word_text w_serial_update[] = {"increment", "unixtime"};
constexpr word_text w_dnssec_update[] = {"maintain", "no-resign"};
constexpr word_text w_auto_dnssec[] = {"allow", "maintain", "create", "off"};
constexpr word_text w_facility[] = {"kern",     "user",   "mail",   "daemon", "auth",
                                    "syslog",   "lpr",    "news",   "uucp",   "cron",
                                    "authpriv", "ftp",    "local0", "local1", "local2",
                                    "local3",   "local4", "local5", "local6", "local7"};
constexpr word_text w_severity[] = {"critical", "error", "warning", "notice",
                                    "info",     "debug", "dynamic"};
constexpr word_text w_check_names_type[] = {"master", "slave", "response"};
constexpr word_text w_rpz_policy[] = {"given", "disabled", "passthru", "nxdomain", "nodata"};
constexpr word_text w_notify[] = {"explicit", "master-only"};
constexpr word_text w_zone_statistics[] = {"full", "terse", "none"};
constexpr word_text w_auto[] = {"auto"};
constexpr word_text w_break_dnssec[] = {"break-dnssec"};
constexpr word_text w_master_slave[] = {"master", "slave"};
constexpr word_text w_unlimited[] = {"unlimited"};
constexpr word_text w_local[] = {"local"};
constexpr word_text w_none[] = {"none"};
constexpr word_text w_none_hostname[] = {"none", "hostname"};

// Several enum names spell out their words, as this one does with w_forward. Adding a word to such
// an array means changing .name too, and the name of any union that repeats the list, such as
// u_notify for w_notify.
constexpr cfg_type e_forward{.name = "'first' or 'only'", .kind = TK_ENUM, .words = w_forward};
constexpr cfg_type e_transfer_format{
    .name = "a transfer format", .kind = TK_ENUM, .words = w_transfer_format};
constexpr cfg_type e_check_mode{
    .name = "'fail', 'warn' or 'ignore'", .kind = TK_ENUM, .words = w_check_mode};
constexpr cfg_type e_masterfile_format{
    .name = "a master file format", .kind = TK_ENUM, .words = w_masterfile_format};
constexpr cfg_type e_serial_update{
    .name = "a serial update method", .kind = TK_ENUM, .words = w_serial_update};
constexpr cfg_type e_dnssec_update{
    .name = "a DNSSEC update mode", .kind = TK_ENUM, .words = w_dnssec_update};
constexpr cfg_type e_auto_dnssec{
    .name = "an auto-dnssec mode", .kind = TK_ENUM, .words = w_auto_dnssec};
constexpr cfg_type e_facility{.name = "a syslog facility", .kind = TK_ENUM, .words = w_facility};
constexpr cfg_type e_severity{.name = "a severity", .kind = TK_ENUM, .words = w_severity};
constexpr cfg_type e_check_names_type{
    .name = "'master', 'slave' or 'response'", .kind = TK_ENUM, .words = w_check_names_type};
constexpr cfg_type e_rpz_policy{.name = "a policy", .kind = TK_ENUM, .words = w_rpz_policy};
constexpr cfg_type e_notify{
    .name = "'explicit' or 'master-only'", .kind = TK_ENUM, .words = w_notify};
constexpr cfg_type e_zone_statistics{
    .name = "'full', 'terse' or 'none'", .kind = TK_ENUM, .words = w_zone_statistics};
constexpr cfg_type e_auto{.name = "'auto'", .kind = TK_ENUM, .words = w_auto};
constexpr cfg_type e_break_dnssec{
    .name = "'break-dnssec'", .kind = TK_ENUM, .words = w_break_dnssec};
constexpr cfg_type e_master_slave{
    .name = "'master' or 'slave'", .kind = TK_ENUM, .words = w_master_slave};
constexpr cfg_type e_unlimited{.name = "'unlimited'", .kind = TK_ENUM, .words = w_unlimited};
// The only enum here that sets a flag, EN_LOWERCASE. It is one side of u_update_policy, whose
// other side is a list of rules.
constexpr cfg_type e_local{
    .name = "'local'", .kind = TK_ENUM, .flags = EN_LOWERCASE, .words = w_local};
// Of kind TK_KEYWORDS, not TK_ENUM like the word sets above. Both types of this kind stand next to
// t_string in a union, where the word 'none' would also pass as an ordinary string.
constexpr cfg_type k_none{.name = "'none'", .kind = TK_KEYWORDS, .words = w_none};
constexpr cfg_type k_none_hostname{
    .name = "'none' or 'hostname'", .kind = TK_KEYWORDS, .words = w_none_hostname};

/* ---- unions: a keyword or another kind ----------------------------- */

constexpr const cfg_type *a_dnssec_validation[] = {&t_boolean, &e_auto};
constexpr const cfg_type *a_filter_aaaa_v4[] = {&t_boolean, &e_break_dnssec};
constexpr const cfg_type *a_notify[] = {&t_boolean, &e_notify};
// In the unions here that accept a free string, that alternative comes last, after the narrower
// one. Keep it so: for a reader that goes down the list, a string placed first would take 'yes'
// before t_boolean was looked at.
constexpr const cfg_type *a_dialup[] = {&t_boolean, &t_string};
constexpr const cfg_type *a_zone_statistics[] = {&t_boolean, &e_zone_statistics};
constexpr const cfg_type *a_ixfr_from_differences[] = {&t_boolean, &e_master_slave};
// k_none has to stand before t_string, since 'none' fits both. Taken as a string it would turn
// into a text that happens to read "none" instead of the absence of a value.
constexpr const cfg_type *a_string_or_none[] = {&k_none, &t_string};
constexpr const cfg_type *a_server_id[] = {&k_none_hostname, &t_string};
constexpr const cfg_type *a_versions[] = {&t_uint32, &e_unlimited};
// An address written out is also a word that t_string could hold, so t_sockaddr comes first; what
// is not an address is left to be the name of a masters list.
constexpr const cfg_type *a_masterselement[] = {&t_sockaddr, &t_string};

constexpr cfg_type u_dnssec_validation{
    .name = "'yes', 'no' or 'auto'", .kind = TK_UNION, .alts = a_dnssec_validation};
constexpr cfg_type u_filter_aaaa_v4{
    .name = "'yes', 'no' or 'break-dnssec'", .kind = TK_UNION, .alts = a_filter_aaaa_v4};
constexpr cfg_type u_notify{
    .name = "'yes', 'no', 'explicit' or 'master-only'", .kind = TK_UNION, .alts = a_notify};
constexpr cfg_type u_dialup{
    .name = "'yes', 'no' or a dialup mode", .kind = TK_UNION, .alts = a_dialup};
constexpr cfg_type u_zone_statistics{
    .name = "'yes', 'no', 'full', 'terse' or 'none'", .kind = TK_UNION, .alts = a_zone_statistics};
constexpr cfg_type u_ixfr_from_differences{
    .name = "'yes', 'no', 'master' or 'slave'", .kind = TK_UNION, .alts = a_ixfr_from_differences};
constexpr cfg_type u_string_or_none{
    .name = "a string or 'none'", .kind = TK_UNION, .alts = a_string_or_none};
constexpr cfg_type u_server_id{
    .name = "a string, 'none' or 'hostname'", .kind = TK_UNION, .alts = a_server_id};
constexpr cfg_type u_versions{
    .name = "a number or 'unlimited'", .kind = TK_UNION, .alts = a_versions};
constexpr cfg_type u_masterselement{
    .name = "an IP address or a masters list name", .kind = TK_UNION, .alts = a_masterselement};

/* ---- lists and tuples ------------------------------------------------ */

constexpr cfg_type l_string{.name = "a list of strings", .kind = TK_LIST, .elem = &t_string};
constexpr cfg_type l_sockaddr{.name = "a list of addresses", .kind = TK_LIST, .elem = &t_sockaddr};

// A server is an address or a list name, optionally followed by the word key and a string. A port
// for one address belongs to the address itself, as t_sockaddr has SA_PORT, so this tuple needs no
// port field.
constexpr cfg_field f_masters_elem[] = {
    {"masterselement", &u_masterselement, F_POS, nullptr},
    {"key", &t_string, F_OPT_KW, nullptr},
};
constexpr cfg_type t_masters_elem{.name = "a server", .kind = TK_TUPLE, .fields = f_masters_elem};
constexpr cfg_type l_masters_elem{
    .name = "a list of servers", .kind = TK_LIST, .elem = &t_masters_elem};

/* masters and also-notify in a zone: [ port N ] { elements } */
constexpr cfg_field f_port_servers[] = {
    {"port", &t_port, F_OPT_KW, nullptr},
    {"addresses", &l_masters_elem, F_POS, nullptr},
};
constexpr cfg_type t_port_servers{
    .name = "a list of servers", .kind = TK_TUPLE, .fields = f_port_servers};

// The fields of f_port_servers with a name in front: masters NAME [ port N ] { elements }.
// Elements may in turn name another masters list through u_masterselement, so one list can refer
// to others.
constexpr cfg_field f_masters_stmt[] = {
    {"name", &t_string, F_POS, nullptr},
    {"port", &t_port, F_OPT_KW, nullptr},
    {"addresses", &l_masters_elem, F_POS, nullptr},
};
constexpr cfg_type t_masters_stmt{
    .name = "a masters statement", .kind = TK_TUPLE, .fields = f_masters_stmt};

// The elements are plain addresses from l_sockaddr, not l_masters_elem, so a forwarder can be
// neither the name of a masters list nor carry a key.
constexpr cfg_field f_forwarders[] = {
    {"port", &t_port, F_OPT_KW, nullptr},
    {"addresses", &l_sockaddr, F_POS, nullptr},
};
constexpr cfg_type t_forwarders{
    .name = "a list of forwarders", .kind = TK_TUPLE, .fields = f_forwarders};

// The port comes before the list and covers the statement as a whole, with the match list in
// braces after it. As the port is F_OPT_KW, leaving it out leaves the match list as the first
// thing read.
constexpr cfg_field f_listen_on[] = {
    {"port", &t_port, F_OPT_KW, nullptr},
    {"acl", &aml_type, F_POS, nullptr},
};
constexpr cfg_type t_listen_on{.name = "a listen-on list", .kind = TK_TUPLE, .fields = f_listen_on};

constexpr cfg_field f_ds_host[] = {
    {"name", &t_string, F_POS, nullptr},
    {"port", &t_uint32, F_OPT_KW, nullptr},
};
constexpr cfg_type t_ds_host{.name = "a host name", .kind = TK_TUPLE, .fields = f_ds_host};
// An address comes before a host name because t_ds_host begins with t_string, which could take the
// same word. The host name needs a port field of its own, while an address has one through
// SA_PORT.
constexpr const cfg_type *a_ds_elem[] = {&t_sockaddr, &t_ds_host};
constexpr cfg_type u_ds_elem{
    .name = "an IP address or a host name", .kind = TK_UNION, .alts = a_ds_elem};
constexpr cfg_type l_ds_elem{.name = "a list of servers", .kind = TK_LIST, .elem = &u_ds_elem};
constexpr cfg_field f_dual_stack[] = {
    {"port", &t_uint32, F_OPT_KW, nullptr},
    {"addresses", &l_ds_elem, F_POS, nullptr},
};
constexpr cfg_type t_dual_stack{
    .name = "a list of dual-stack servers", .kind = TK_TUPLE, .fields = f_dual_stack};

// The word that introduces the field low is "range", given in the fourth place because it differs
// from the field's name. In range 1024 2048 the word leads to low = 1024, and high, being
// positional, takes 2048. The table does not say that low must not exceed high.
constexpr cfg_field f_range[] = {
    {"low", &t_port, F_KW, "range"},
    {"high", &t_port, F_POS, nullptr},
};
constexpr cfg_type t_range{.name = "a port range", .kind = TK_TUPLE, .fields = f_range};
// A list of ports can mix both forms, as in { 53; range 1024 2048; }: the first element matches
// t_port, the second t_range by its leading word.
constexpr const cfg_type *a_port[] = {&t_port, &t_range};
constexpr cfg_type u_port{.name = "a port or 'range'", .kind = TK_UNION, .alts = a_port};
constexpr cfg_type l_ports{.name = "a list of ports", .kind = TK_LIST, .elem = &u_port};

constexpr cfg_field f_tkey_dhkey[] = {
    {"name", &t_string, F_POS, nullptr},
    {"keyid", &t_uint32, F_POS, nullptr},
};
constexpr cfg_type t_tkey_dhkey{
    .name = "a key name and id", .kind = TK_TUPLE, .fields = f_tkey_dhkey};

// The fifth member holds clause flags and is left at its default where it is not given.
// C_UNORDERED marks the algorithms as a set and sits on the field, not on l_string, which ordered
// lists share.
constexpr cfg_field f_disable_algorithms[] = {
    {"name", &t_string, F_POS, nullptr},
    {"algorithms", &l_string, F_POS, nullptr, C_UNORDERED},
};
constexpr cfg_type t_disable_algorithms{
    .name = "a name and algorithms", .kind = TK_TUPLE, .fields = f_disable_algorithms};
constexpr cfg_field f_disable_ds_digests[] = {
    {"name", &t_string, F_POS, nullptr},
    {"digests", &l_string, F_POS, nullptr, C_UNORDERED},
};
constexpr cfg_type t_disable_ds_digests{
    .name = "a name and digests", .kind = TK_TUPLE, .fields = f_disable_ds_digests};

// The domain is any string, so a single word with no trust-anchor after it is a complete value.
// The trust anchor is recognised by its keyword, not by its position.
constexpr cfg_field f_lookaside[] = {
    {"domain", &t_string, F_POS, nullptr},
    {"trust-anchor", &t_string, F_OPT_KW, nullptr},
};
constexpr cfg_type t_lookaside{
    .name = "a look-aside domain", .kind = TK_TUPLE, .fields = f_lookaside};

constexpr cfg_field f_must_be_secure[] = {
    {"name", &t_string, F_POS, nullptr},
    {"value", &t_boolean, F_POS, nullptr},
};
constexpr cfg_type t_must_be_secure{
    .name = "a name and 'yes' or 'no'", .kind = TK_TUPLE, .fields = f_must_be_secure};

// The last two fields are positional strings, so the word order is itself a value. In type A order
// cyclic, type holds A, order holds the word "order" and ordering holds "cyclic". Making order an
// F_OPT_KW field would change which field carries the setting.
constexpr cfg_field f_rrset_order[] = {
    {"class", &t_string, F_OPT_KW, nullptr},     {"type", &t_string, F_OPT_KW, nullptr, C_KEYWORD},
    {"name", &t_string, F_OPT_KW, nullptr},      {"order", &t_string, F_OPT_POS, nullptr},
    {"ordering", &t_string, F_OPT_POS, nullptr},
};
constexpr cfg_type t_rrset_order{
    .name = "an rrset-order rule", .kind = TK_TUPLE, .fields = f_rrset_order};
constexpr cfg_type l_rrset_order{
    .name = "a list of rrset-order rules", .kind = TK_LIST, .elem = &t_rrset_order};

// Both fields are required and positional, so the kind of name always comes before the mode, as in
// master warn.
constexpr cfg_field f_check_names[] = {
    {"type", &e_check_names_type, F_POS, nullptr},
    {"mode", &e_check_mode, F_POS, nullptr},
};
constexpr cfg_type t_check_names{
    .name = "a check-names setting", .kind = TK_TUPLE, .fields = f_check_names};

// A tuple with a single F_KW field serves as a keyword followed by a value. This gives the policy
// union a form with an argument, cname and a string, beside the bare words of w_rpz_policy.
constexpr cfg_field f_cname[] = {{"cname", &t_string, F_KW, nullptr}};
constexpr cfg_type t_cname{.name = "'cname'", .kind = TK_TUPLE, .fields = f_cname};
constexpr const cfg_type *a_rpz_policy[] = {&e_rpz_policy, &t_cname};
constexpr cfg_type u_rpz_policy{.name = "a policy", .kind = TK_UNION, .alts = a_rpz_policy};
// These settings belong to one policy zone. Two of them, recursive-only and max-policy-ttl, exist
// again in f_rpz, where they follow the closing brace of the list and belong to the whole response
// policy.
constexpr cfg_field f_rpz_zone[] = {
    {"zone", &t_string, F_KW, nullptr},
    {"policy", &u_rpz_policy, F_OPT_KW, nullptr},
    {"recursive-only", &t_boolean, F_OPT_KW, nullptr},
    {"max-policy-ttl", &t_uint32, F_OPT_KW, nullptr},
};
constexpr cfg_type t_rpz_zone{.name = "a policy zone", .kind = TK_TUPLE, .fields = f_rpz_zone};
constexpr cfg_type l_rpz_zone{
    .name = "a list of policy zones", .kind = TK_LIST, .elem = &t_rpz_zone};
constexpr cfg_field f_rpz[] = {
    {"zones", &l_rpz_zone, F_POS, nullptr},
    {"recursive-only", &t_boolean, F_OPT_KW, nullptr},
    {"break-dnssec", &t_boolean, F_OPT_KW, nullptr},
    {"max-policy-ttl", &t_uint32, F_OPT_KW, nullptr},
    {"min-ns-dots", &t_uint32, F_OPT_KW, nullptr},
    {"qname-wait-recurse", &t_boolean, F_OPT_KW, nullptr},
};
constexpr cfg_type t_rpz{.name = "a response policy", .kind = TK_TUPLE, .fields = f_rpz};

// The second number is optional and known only by its place: 30 7 gives validity 30 and re-sign 7,
// while 30 alone leaves re-sign unset.
constexpr cfg_field f_sig_validity[] = {
    {"validity", &t_uint32, F_POS, nullptr},
    {"re-sign", &t_uint32, F_OPT_POS, nullptr},
};
constexpr cfg_type t_sig_validity{
    .name = "a validity interval", .kind = TK_TUPLE, .fields = f_sig_validity};

// The key data is a plain t_string here, so it is not hidden when printing, in contrast to the
// trust anchors below that use t_anchor_data.
constexpr cfg_field f_pubkey[] = {
    {"flags", &t_uint32, F_POS, nullptr},
    {"protocol", &t_uint32, F_POS, nullptr},
    {"algorithm", &t_uint32, F_POS, nullptr},
    {"key", &t_string, F_POS, nullptr},
};
constexpr cfg_type t_pubkey{.name = "a public key", .kind = TK_TUPLE, .fields = f_pubkey};

/* A trust anchor's key data is hidden with the key secrets when printing. */
constexpr cfg_type t_anchor_data{.name = "a string", .kind = TK_STRING, .flags = STR_HIDDEN};
constexpr cfg_field f_trusted_key[] = {
    {"name", &t_string, F_POS, nullptr},     {"flags", &t_uint32, F_POS, nullptr},
    {"protocol", &t_uint32, F_POS, nullptr}, {"algorithm", &t_uint32, F_POS, nullptr},
    {"key", &t_anchor_data, F_POS, nullptr},
};
constexpr cfg_type t_trusted_key{
    .name = "a trusted key", .kind = TK_TUPLE, .fields = f_trusted_key};
constexpr cfg_type l_trusted_keys{
    .name = "a list of trusted keys", .kind = TK_LIST, .elem = &t_trusted_key};
// The fields of a trusted key with one more string, init, between the name and the flags. Since
// all fields are positional and required, the two forms cannot stand in for each other: without
// init, the flags number would land in its place.
constexpr cfg_field f_managed_key[] = {
    {"name", &t_string, F_POS, nullptr},      {"init", &t_string, F_POS, nullptr},
    {"flags", &t_uint32, F_POS, nullptr},     {"protocol", &t_uint32, F_POS, nullptr},
    {"algorithm", &t_uint32, F_POS, nullptr}, {"key", &t_anchor_data, F_POS, nullptr},
};
constexpr cfg_type t_managed_key{
    .name = "a managed key", .kind = TK_TUPLE, .fields = f_managed_key};
constexpr cfg_type l_managed_keys{
    .name = "a list of managed keys", .kind = TK_LIST, .elem = &t_managed_key};

/* update-policy: local, or a list of grant/deny rules */
constexpr cfg_field f_update_rule[] = {
    {"mode", &t_string, F_POS, nullptr},
    {"identity", &t_string, F_POS, nullptr},
    {"matchtype", &t_string, F_POS, nullptr},
    {"name", &t_string, F_OPT_POS, nullptr},
    {"types", &l_string, F_POS, nullptr, C_UNORDERED},
};
// It lists fields as a tuple does but has a kind of its own, so code that switches on the kind has
// to handle TK_UPDATERULE as well as TK_TUPLE. The optional name sits between two required fields,
// which makes it the place to watch when the fields change.
constexpr cfg_type t_update_rule{
    .name = "an update-policy rule", .kind = TK_UPDATERULE, .fields = f_update_rule};
constexpr cfg_type l_update_rules{
    .name = "a list of update-policy rules", .kind = TK_LIST, .elem = &t_update_rule};
constexpr const cfg_type *a_update_policy[] = {&e_local, &l_update_rules};
constexpr cfg_type u_update_policy{
    .name = "'local' or a list of rules", .kind = TK_UNION, .alts = a_update_policy};

constexpr cfg_type t_server_key{.name = "a key name", .kind = TK_SERVERKEY};

// The pair of types builds an optional value with a keyword: t_exclude is the word exclude and a
// list of strings, and t_root_delegation wraps it so that the statement may also stand with
// nothing after it.
constexpr cfg_type t_exclude{
    .name = "'exclude'", .kind = TK_KWVALUE, .elem = &l_string, .keyword = "exclude"};
constexpr cfg_type t_root_delegation{.name = "'exclude'", .kind = TK_OPTIONAL, .elem = &t_exclude};

constexpr cfg_field f_acl[] = {
    {"name", &t_string, F_POS, nullptr},
    {"value", &aml_type, F_POS, nullptr},
};
constexpr cfg_type t_acl{.name = "an acl statement", .kind = TK_TUPLE, .fields = f_acl};

/* logging */
constexpr cfg_field f_logfile[] = {
    {"file", &t_string, F_POS, nullptr},
    {"versions", &u_versions, F_OPT_KW, nullptr},
    {"size", &t_size, F_OPT_KW, nullptr},
};
constexpr cfg_type t_logfile{.name = "a file name", .kind = TK_TUPLE, .fields = f_logfile};
// The facility may be left out, so syslog alone is a complete output for a channel.
constexpr cfg_type t_syslog{.name = "a syslog facility", .kind = TK_OPTIONAL, .elem = &e_facility};
// A number may follow any level, not just debug: the table does not tie debuglevel to one word of
// w_severity.
constexpr cfg_field f_severity[] = {
    {"level", &e_severity, F_POS, nullptr},
    {"debuglevel", &t_uint32, F_OPT_POS, nullptr},
};
constexpr cfg_type t_severity{.name = "a severity", .kind = TK_TUPLE, .fields = f_severity};
constexpr cfg_field f_category[] = {
    {"name", &t_string, F_POS, nullptr},
    {"destinations", &l_string, F_POS, nullptr, C_UNORDERED},
};
constexpr cfg_type t_category{.name = "a category", .kind = TK_TUPLE, .fields = f_category};

/* controls, statistics-channels, lwres */
constexpr cfg_field f_controls_inet[] = {
    {"address", &t_controls_addr, F_POS, nullptr},
    {"allow", &aml_type, F_KW, nullptr},
    {"keys", &l_string, F_OPT_KW, nullptr, C_UNORDERED},
};
constexpr cfg_type t_controls_inet{
    .name = "an inet control channel", .kind = TK_TUPLE, .fields = f_controls_inet};
// Apart from keys, every part is required. The words perm, owner and group introduce plain
// numbers, so names of users or groups do not fit here.
constexpr cfg_field f_controls_unix[] = {
    {"path", &t_string, F_POS, nullptr},
    {"perm", &t_uint32, F_KW, nullptr},
    {"owner", &t_uint32, F_KW, nullptr},
    {"group", &t_uint32, F_KW, nullptr},
    {"keys", &l_string, F_OPT_KW, nullptr, C_UNORDERED},
};
constexpr cfg_type t_controls_unix{
    .name = "a unix control channel", .kind = TK_TUPLE, .fields = f_controls_unix};
// Here allow is F_OPT_KW, while a control channel must state it (F_KW in f_controls_inet).
// Statistics channels also have no keys field.
constexpr cfg_field f_stats_inet[] = {
    {"address", &t_stats_addr, F_POS, nullptr},
    {"allow", &aml_type, F_OPT_KW, nullptr},
};
constexpr cfg_type t_stats_inet{
    .name = "a statistics channel", .kind = TK_TUPLE, .fields = f_stats_inet};
constexpr cfg_field f_lwres_listen[] = {
    {"port", &t_port, F_OPT_KW, nullptr},
    {"addresses", &l_sockaddr, F_POS, nullptr},
};
constexpr cfg_type t_lwres_listen{
    .name = "a listen-on list", .kind = TK_TUPLE, .fields = f_lwres_listen};
constexpr cfg_field f_lwres_view[] = {
    {"name", &t_string, F_POS, nullptr},
    {"class", &t_string, F_OPT_POS, nullptr},
};
constexpr cfg_type t_lwres_view{.name = "a view name", .kind = TK_TUPLE, .fields = f_lwres_view};

/* ---- blocks ---------------------------------------------------------- */

enum block_id : uint8_t {
	// The values are positions in blocks_by_id: B_TOP is 0 and B_SERVER is 4, so blocks_by_id[4]
	// must be server_block. A new block needs its enumerator and its entry at the same place in
	// both lists, or the assertions at the end stop the build.
	B_TOP,
	B_OPTIONS,
	B_VIEW,
	B_ZONE,
	B_SERVER,
	B_KEY,
	B_LOGGING,
	B_CHANNEL,
	B_CONTROLS,
	B_DNS64,
	B_RATELIMIT,
	B_LWRES,
	B_STATS,
	B_DLZ,
	// Not a block but the number of them, 14 as the list stands. It has to stay last; new
	// identifiers go above it.
	B_COUNT
};

// Both rows are C_NEEDED, and the secret is also C_SECRET. The name of the key is not a row:
// t_key_stmt is a TK_NAMEDMAP whose .elem gives the type of the name in front of the block.
constexpr cfg_clause key_rows[] = {
    {"algorithm", &t_string, C_NEEDED | C_KEYWORD},
    {"secret", &t_string, C_SECRET | C_NEEDED},
};
// The last value is true for the blocks used by a TK_NAMEDMAP type (key, server, channel, dns64,
// dlz) and false for the rest. The view and zone blocks are false as well, because their names are
// fields of the tuple around them.
constexpr cfg_block key_block{"key", key_rows, 0, B_KEY, true};
constexpr cfg_type t_key_stmt{
    .name = "a key statement", .kind = TK_NAMEDMAP, .elem = &t_string, .block = &key_block};

// Only the value types limit what a row accepts; no row here is needed or repeatable. The row
// support-ixfr is kept with C_OBSOLETE, so that the word is still known to the grammar.
constexpr cfg_clause server_rows[] = {
    {"bogus", &t_boolean, 0},
    {"edns", &t_boolean, 0},
    {"edns-udp-size", &t_uint32, 0},
    {"max-udp-size", &t_uint32, 0},
    {"provide-ixfr", &t_boolean, 0},
    {"request-ixfr", &t_boolean, 0},
    {"request-nsid", &t_boolean, 0},
    {"transfers", &t_uint32, 0},
    {"transfer-format", &e_transfer_format, 0},
    {"keys", &t_server_key, 0},
    {"transfer-source", &t_source4, 0},
    {"transfer-source-v6", &t_source6, 0},
    {"notify-source", &t_source4, 0},
    {"notify-source-v6", &t_source6, 0},
    {"query-source", &t_querysource4, 0},
    {"query-source-v6", &t_querysource6, 0},
    {"support-ixfr", &t_boolean, C_OBSOLETE},
};
constexpr cfg_block server_block{"server", server_rows, 0, B_SERVER, true};
// The name in front of the block is a network prefix, not a string, so one statement can cover a
// range of servers.
constexpr cfg_type t_server_stmt{.name = "a server statement",
                                 .kind = TK_NAMEDMAP,
                                 .elem = &t_netprefix,
                                 .block = &server_block};

// Four rows carry C_NEEDED although a channel has one output, so the flag cannot be read as a
// demand for every row that has it. A new kind of output belongs in this group, with the same
// flag.
constexpr cfg_clause channel_rows[] = {
    /* the outputs: the check wants exactly one */
    {"file", &t_logfile, C_NEEDED},
    {"syslog", &t_syslog, C_NEEDED},
    {"null", &t_void, C_NEEDED},
    {"stderr", &t_void, C_NEEDED},
    /* how messages are written */
    {"severity", &t_severity, 0},
    {"print-time", &t_boolean, 0},
    {"print-severity", &t_boolean, 0},
    {"print-category", &t_boolean, 0},
};
constexpr cfg_block channel_block{"channel", channel_rows, 0, B_CHANNEL, true};
constexpr cfg_type t_channel{
    .name = "a channel", .kind = TK_NAMEDMAP, .elem = &t_string, .block = &channel_block};

// Channels are blocks inside this block and categories are tuples. Both may occur many times, and
// a category refers to its channels only by strings in destinations, so the grammar itself does
// not check that such a channel exists.
constexpr cfg_clause logging_rows[] = {
    {"channel", &t_channel, C_MULTI},
    {"category", &t_category, C_MULTI},
};
constexpr cfg_block logging_block{"logging", logging_rows, 0, B_LOGGING, false};
constexpr cfg_type t_logging{.name = "a logging block", .kind = TK_MAP, .block = &logging_block};

constexpr cfg_clause controls_rows[] = {
    {"inet", &t_controls_inet, C_MULTI},
    {"unix", &t_controls_unix, C_MULTI},
};
constexpr cfg_block controls_block{"controls", controls_rows, 0, B_CONTROLS, false};
constexpr cfg_type t_controls{.name = "a controls block", .kind = TK_MAP, .block = &controls_block};

// The prefix comes before the block, through the .elem of t_dns64. The exclude list is the only
// one of the three match lists marked C_UNORDERED.
constexpr cfg_clause dns64_rows[] = {
    {"clients", &aml_type, 0, "client"},
    {"exclude", &aml_type, C_UNORDERED},
    {"mapped", &aml_type, 0},
    {"suffix", &t_bare_addr, 0},
    {"recursive-only", &t_boolean, 0},
    {"break-dnssec", &t_boolean, 0},
};
constexpr cfg_block dns64_block{"dns64", dns64_rows, 0, B_DNS64, true};
constexpr cfg_type t_dns64{
    .name = "a dns64 statement", .kind = TK_NAMEDMAP, .elem = &t_netprefix, .block = &dns64_block};

// The numbers are plain t_uint32 and the table sets no limits on them: an ipv4-prefix-length of 40
// fits the type as well as 24 does.
constexpr cfg_clause ratelimit_rows[] = {
    {"responses-per-second", &t_uint32, 0},
    {"referrals-per-second", &t_uint32, 0},
    {"nodata-per-second", &t_uint32, 0},
    {"nxdomains-per-second", &t_uint32, 0},
    {"errors-per-second", &t_uint32, 0},
    {"all-per-second", &t_uint32, 0},
    {"window", &t_uint32, 0},
    {"log-only", &t_boolean, 0},
    {"qps-scale", &t_uint32, 0},
    {"ipv4-prefix-length", &t_uint32, 0},
    {"ipv6-prefix-length", &t_uint32, 0},
    {"slip", &t_uint32, 0},
    {"exempt-clients", &aml_type, 0},
    {"max-table-size", &t_uint32, 0},
    {"min-table-size", &t_uint32, 0},
};
constexpr cfg_block ratelimit_block{"rate-limit", ratelimit_rows, 0, B_RATELIMIT, false};
constexpr cfg_type t_ratelimit{
    .name = "a rate-limit block", .kind = TK_MAP, .block = &ratelimit_block};

constexpr cfg_clause lwres_rows[] = {
    {"listen-on", &t_lwres_listen, 0},
    {"view", &t_lwres_view, 0},
    {"search", &l_string, 0},
    {"ndots", &t_uint32, 0},
};
constexpr cfg_block lwres_block{"lwres", lwres_rows, 0, B_LWRES, false};
constexpr cfg_type t_lwres{.name = "an lwres block", .kind = TK_MAP, .block = &lwres_block};

// A block with a single row, but a repeatable one: several inet channels can stand in one block,
// and top_rows lets the block itself be repeated too.
constexpr cfg_clause stats_rows[] = {
    {"inet", &t_stats_inet, C_MULTI},
};
constexpr cfg_block stats_block{"statistics-channels", stats_rows, 0, B_STATS, false};
constexpr cfg_type t_stats{
    .name = "a statistics-channels block", .kind = TK_MAP, .block = &stats_block};

/* A database driver that serves zones. */
constexpr cfg_clause dlz_rows[] = {
    /* Its string often holds the password of a database. */
    {"database", &t_string, C_SECRET},
    {"search", &t_boolean, 0},
};
constexpr cfg_block dlz_block{"dlz", dlz_rows, 0, B_DLZ, true};
constexpr cfg_type t_dlz{
    .name = "a dlz statement", .kind = TK_NAMEDMAP, .elem = &t_string, .block = &dlz_block};

/* The options, view and zone blocks, in one table. */
extern const cfg_block options_block, view_block, zone_block;

// The address of zone_block can be taken before its definition because the extern declaration
// above announces it; an address of a static object is a constant all the same.
constexpr cfg_type t_zone_map{.name = "a zone block", .kind = TK_MAP, .block = &zone_block};
// The class is an optional string between the name and the block. The block is a field called
// options, so the statements of a zone lie one level below the zone's own value.
constexpr cfg_field f_zone[] = {
    {"name", &t_string, F_POS, nullptr},
    {"class", &t_string, F_OPT_POS, nullptr},
    {"options", &t_zone_map, F_POS, nullptr},
};
constexpr cfg_type t_zone{.name = "a zone statement", .kind = TK_TUPLE, .fields = f_zone};

// The three blocks share the rows of scope_rows and differ in the mask that picks those allowed in
// each. Blocks with a table of their own pass 0, as their rows have no such mask.
constexpr cfg_block options_block{"options", scope_rows, W_O, B_OPTIONS, false};
constexpr cfg_block view_block{"view", scope_rows, W_V, B_VIEW, false};
constexpr cfg_block zone_block{"zone", scope_rows, W_Z, B_ZONE, false};

namespace {

// Types in this unnamed namespace cannot be named by other files. The options and view statements
// can stay here because top_rows is what refers to them.
constexpr cfg_type t_options{.name = "an options block", .kind = TK_MAP, .block = &options_block};
constexpr cfg_type t_view_map{.name = "a view block", .kind = TK_MAP, .block = &view_block};
constexpr cfg_field f_view[] = {
    {"name", &t_string, F_POS, nullptr},
    {"class", &t_string, F_OPT_POS, nullptr},
    {"options", &t_view_map, F_POS, nullptr},
};
constexpr cfg_type t_view{.name = "a view statement", .kind = TK_TUPLE, .fields = f_view};

// Only options and logging lack C_MULTI here. The rows acl and kal share t_acl and their flags, so
// a change to that type reaches both. Names of acls and keys have flags of their own for how they
// compare; masters has none.
constexpr cfg_clause top_rows[] = {
    {"options", &t_options, 0},
    {"logging", &t_logging, 0},
    {"controls", &t_controls, C_MULTI},
    {"acl", &t_acl, C_MULTI | C_NAME_NOCASE},
    {"kal", &t_acl, C_MULTI | C_NAME_NOCASE},
    {"key", &t_key_stmt, C_MULTI | C_NAME_DOMAIN},
    {"masters", &t_masters_stmt, C_MULTI},
    {"server", &t_server_stmt, C_MULTI},
    {"trusted-keys", &l_trusted_keys, C_MULTI | C_UNORDERED},
    {"managed-keys", &l_managed_keys, C_MULTI | C_UNORDERED},
    {"view", &t_view, C_MULTI},
    {"zone", &t_zone, C_MULTI},
    {"statistics-channels", &t_stats, C_MULTI},
    {"lwres", &t_lwres, C_MULTI},
    {"dlz", &t_dlz, C_MULTI},
};

} // namespace

constexpr cfg_block top_block{"top level", top_rows, 0, B_TOP, false};
// The root of the whole grammar: every type that a configuration can use is reached from here
// through rows, fields, elements and alternatives.
constexpr cfg_type root_type{.name = "a configuration", .kind = TK_MAP, .block = &top_block};

// The position must equal the block's id, so that an id can serve as an index. The array takes its
// size from its entries, which is why the count is asserted separately below.
constexpr const cfg_block *blocks_by_id[] = {
    &top_block,       &options_block, &view_block,    &zone_block,     &server_block,
    &key_block,       &logging_block, &channel_block, &controls_block, &dns64_block,
    &ratelimit_block, &lwres_block,   &stats_block,   &dlz_block,
};
namespace {
// A reference to the array, not a pointer, so that std::size and the range-based loop still know
// its length.
constexpr auto &blocks = blocks_by_id;
// Catches what the order check cannot: with dlz_block left off the end, the other 13 entries would
// still be at their places, but the size would be 13 against a B_COUNT of 14.
static_assert(std::size(blocks) == B_COUNT);
// Compares each block's id with its index while compiling. Swapping server_block and key_block
// would put id 5 at index 4 and give false. As ids must match places, this also rules out a block
// listed twice.
constexpr bool blocks_in_order() {
	for (size_t i = 0; i < std::size(blocks); i++)
		if (blocks[i]->id != i) return false;
	return true;
}
static_assert(blocks_in_order());
// Limits the rows of a block: 512 pass the first test, since 512 * 2 is 1024, and 513 fail. The
// count must also stay below BLOCK_ROWS_MAX. The options, view and zone blocks are measured by the
// whole shared table, not by the rows their mask allows, so a row added for zones counts against
// all three.
constexpr bool blocks_small() {
	for (const cfg_block *b : blocks)
		if (b->rows.size() * 2 > 1024 || b->rows.size() >= BLOCK_ROWS_MAX) return false;
	/* A map's clause count is 16 bits. */
	return true;
}
static_assert(blocks_small());
} // namespace

// The span refers to a static array, so it stays valid for the whole run and the caller frees
// nothing. Its entries are in block_id order, which the assertions above guarantee.
std::span<const cfg_block *const> all_blocks() {
	return blocks;
}

} // namespace orucfg
