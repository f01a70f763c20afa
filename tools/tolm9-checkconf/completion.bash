# Bash completion for tolm9-checkconf: its options, the values of
# --NAME=VALUE options (--format=, --color=), directories after an option
# whose argument is a DIRECTORY, files after one whose argument is a FILE,
# and configuration files (*.conf, and directories to reach them) otherwise.
#
# Options and values are read from the command's own --help each time, so a
# new option or format needs no change here:
#   - an option line starts with two spaces and '-': its words up to the
#     description are the option's names ("-v, --version"), a --NAME=VALUE
#     form, or a name and its argument in capitals ("-t DIRECTORY");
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
					# An argument in capitals, for every name of the line.
					[[ ${#names[@]} -gt 0 && $word =~ ^[A-Z][A-Z_]*$ ]] || break
					for name in "${names[@]}"; do
						args[$name]=$word
					done
					break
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

_tolm9_checkconf() {
	local cur=${COMP_WORDS[COMP_CWORD]} prev="" opt="" prefix=""
	local -a opts=()
	local -A args=() values=()
	COMPREPLY=()
	((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
	_tolm9_checkconf_read_help "${COMP_WORDS[0]}"

	# --NAME=VALUE: bash splits the word at '=' when COMP_WORDBREAKS holds it.
	if [[ $cur == "=" && $prev == --* ]]; then
		opt=$prev
		cur=""
	elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --* ]]; then
		opt=${COMP_WORDS[COMP_CWORD - 2]}
	elif [[ $cur == --*=* ]]; then
		opt=${cur%%=*}
		prefix=$opt=
		cur=${cur#*=}
	fi
	if [[ -n $opt ]]; then
		mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "${values[$opt]-}" -- "$cur")
		return 0
	fi

	if [[ -n $prev && -n ${args[$prev]-} ]]; then
		case ${args[$prev]} in
		DIR | DIRECTORY)
			compopt -o filenames 2>/dev/null
			mapfile -t COMPREPLY < <(compgen -d -- "$cur")
			;;
		FILE | PATH)
			compopt -o filenames 2>/dev/null
			mapfile -t COMPREPLY < <(compgen -f -- "$cur")
			;;
		esac
		return 0
	fi

	if [[ $cur == -* ]]; then
		mapfile -t COMPREPLY < <(compgen -W "${opts[*]}" -- "$cur")
		if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
			compopt -o nospace 2>/dev/null
		fi
		return 0
	fi

	compopt -o filenames 2>/dev/null
	mapfile -t COMPREPLY < <(compgen -d -- "$cur")
	mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X '!*.conf' -- "$cur")
	return 0
}

complete -F _tolm9_checkconf tolm9-checkconf
