# Bash completion for tolm9-checkconf: its options, the values of
# --NAME=VALUE options (--format=, --color=), directories after an option
# whose argument is a DIRECTORY, files after one whose arguments are files
# (--diff OLD NEW, --stdin-filename NAME), and configuration files (*.conf,
# and directories to reach them) otherwise. It is loaded by bash-completion,
# whose helpers it uses (_init_completion, _filedir).
#
# Options and values are read from the command's own --help each time, so a
# new option or format needs no change here:
#   - an option line starts with two spaces and '-': its words up to the
#     description are the option's names ("-v, --version"), a --NAME=VALUE
#     form, or names and their arguments in capitals ("-t DIRECTORY",
#     "--diff OLD NEW");
#   - the values of --NAME=VALUE come from the synopsis (--color=auto|always)
#     or, when it gives none, from the table indented under the option line.

# Reads the help of command $1 into the caller's opts, args, values.
_tolm9_checkconf_read_help() {
	local help line word name last="" in_synopsis=1 rest
	local -a words names
	local -A table=()
	help=$(LC_ALL=C "$1" --help 2>/dev/null) || return 1
	while IFS= read -r line; do
		if [[ -z $line ]]; then
			in_synopsis=0
			last=""
			continue
		fi
		if ((in_synopsis)); then
			rest=$line
			while [[ $rest =~ (--[A-Za-z][A-Za-z0-9-]*)=([a-z0-9][a-z0-9|-]*) ]]; do
				values[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]//|/ }
				rest=${rest#*"${BASH_REMATCH[0]}"}
			done
		elif [[ $line =~ ^\ {1,3}(-.*)$ ]]; then
			last=""
			names=()
			read -ra words <<<"${BASH_REMATCH[1]}"
			for word in "${words[@]}"; do
				word=${word%,}
				case $word in
				--*=*)
					opts+=("${word%%=*}=")
					last=${word%%=*}=
					;;
				-*)
					opts+=("$word")
					names+=("$word")
					last=$word
					;;
				*)
					# The arguments in capitals, for every name of the line.
					[[ ${#names[@]} -gt 0 && $word =~ ^[A-Z][A-Z_]*$ ]] || break
					for name in "${names[@]}"; do
						args[$name]+="${args[$name]:+ }$word"
					done
					;;
				esac
			done
		elif [[ $last == *= && $line =~ ^\ {4,}([a-z0-9][a-z0-9-]*)\ {2,} ]]; then
			table[${last%=}]+="${table[${last%=}]:+ }${BASH_REMATCH[1]}"
		else
			last=""
		fi
	done <<<"$help"
	for word in "${!table[@]}"; do
		[[ -n ${values[$word]-} ]] || values[$word]=${table[$word]}
	done
}

# What an argument named $1 (in capitals, as the help names it) takes.
_tolm9_checkconf_argument() {
	case $1 in
	DIR | DIRECTORY) _filedir -d ;;
	FILE | PATH | NAME | OLD | NEW) _filedir ;;
	esac
}

_tolm9_checkconf() {
	local cur prev words cword split
	_init_completion -s || return
	local -a opts=() taken
	local -A args=() values=()
	local k
	_tolm9_checkconf_read_help "${words[0]}"

	# --NAME=VALUE, split by _init_completion. When '=' does not break words,
	# the word completed is the whole --NAME=VALUE.
	if [[ $split == true ]]; then
		local prefix=""
		[[ $COMP_WORDBREAKS == *=* ]] || prefix=$prev=
		if [[ -n ${values[$prev]+set} ]]; then
			mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "${values[$prev]}" -- "$cur")
		elif [[ -n ${args[$prev]-} && -z $prefix ]]; then
			read -ra taken <<<"${args[$prev]}"
			_tolm9_checkconf_argument "${taken[0]}"
		fi
		return 0
	fi

	# --NAME VALUE, which the command takes too.
	if [[ -n ${values[$prev]+set} ]]; then
		mapfile -t COMPREPLY < <(compgen -W "${values[$prev]}" -- "$cur")
		return 0
	fi

	# The k-th argument of the option k words back.
	for ((k = 1; k <= cword - 1; k++)); do
		[[ -n ${args[${words[cword - k]}]-} ]] || continue
		read -ra taken <<<"${args[${words[cword - k]}]}"
		if ((k <= ${#taken[@]})); then
			_tolm9_checkconf_argument "${taken[k - 1]}"
			return 0
		fi
		break
	done

	if [[ $cur == -* ]]; then
		mapfile -t COMPREPLY < <(compgen -W "${opts[*]}" -- "$cur")
		[[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
		return 0
	fi
	_filedir conf
	return 0
}

complete -F _tolm9_checkconf tolm9-checkconf
