# Bash completion for velmora-installer, velmora-updater and velmora-mkdisc.
# Installed once under each program's name, so that whichever is completed first loads all three.
# It reads the line itself rather than COMP_WORDS, because readline splits "--media=PATH" at the "=".

# Sets the word under the cursor (up to the cursor) and the word before it. After a "--" only folders
# remain: it replies with them and fails, and the caller is done.
_velmora_word()
{
	local line=${COMP_LINE:0:COMP_POINT} words w
	_velmora_cur=${line##*[[:blank:]]}
	read -ra words <<<"${line%"$_velmora_cur"}"
	_velmora_prev=${words[${#words[@]} - 1]}
	for w in "${words[@]:1}"; do
		if [[ $w == -- ]]; then
			_velmora_paths -d "" "$_velmora_cur"
			return 1
		fi
	done
}

# What readline replaces of a word "NAME=VALUE": only VALUE when "=" breaks words, else the whole word.
_velmora_lead()
{
	[[ $COMP_WORDBREAKS == *=* ]] || printf '%s' "$1"
}

# Replies with the words after the first two that begin with $2, each led by the option part $1.
_velmora_values()
{
	local lead typed=$2 w
	lead=$(_velmora_lead "$1")
	shift 2
	COMPREPLY=()
	for w; do
		[[ $w == "$typed"* ]] && COMPREPLY+=("$lead$w")
	done
}

# Replies with the folders (kind -d) or files and folders (kind -f) that begin with $3, led by $2.
_velmora_paths()
{
	local kind=$1 lead typed=$3 p
	lead=$(_velmora_lead "$2")
	COMPREPLY=()
	while IFS= read -r p; do
		COMPREPLY+=("$lead$p")
	done < <(compgen "$kind" -- "$typed")
	compopt -o filenames 2>/dev/null
}

# Option names; one that takes its value after "=" or ":" is completed without a trailing blank.
_velmora_names()
{
	local typed=$1 w
	shift
	COMPREPLY=()
	for w; do
		[[ $w == "$typed"* ]] && COMPREPLY+=("$w")
	done
	if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *[=:] ]]; then
		compopt -o nospace 2>/dev/null
	fi
	return 0
}

# The installer and the updater: options, their values, and the destination folder.
_velmora_program()
{
	local names=("$@")
	_velmora_word || return 0
	local cur=$_velmora_cur
	case $cur in
		--modified=*) _velmora_values --modified= "${cur#*=}" keep overwrite ;;
		--progress=*) _velmora_values --progress= "${cur#*=}" json ;;
		--cmnds=*) _velmora_values --cmnds= "${cur#*=}" all ;;
		--media=*) _velmora_paths -d --media= "${cur#*=}" ;;
		--servers=*) _velmora_paths -f --servers= "${cur#*=}" ;;
		--ca-file=*) _velmora_paths -f --ca-file= "${cur#*=}" ;;
		--trusted-key=*) _velmora_paths -f --trusted-key= "${cur#*=}" ;;
		--log=*) _velmora_paths -f --log= "${cur#*=}" ;;
		--retries=* | --limit-rate=* | --pref:*) COMPREPLY=() ;;
		-*) _velmora_names "$cur" "${names[@]}" ;;
		*) _velmora_paths -d "" "$cur" ;;
	esac
}

_velmora_common_names=(--unattended --accept_eula --modified= --progress=json --verify --repair --full --log= --pref: --fps_test --cmnds=
	--trusted-key= --allow-unsigned --allow-downgrade --version --help -h --)

_velmora_installer()
{
	_velmora_program --media= "${_velmora_common_names[@]}"
}

_velmora_updater()
{
	_velmora_program --servers= --retries= --ca-file= --limit-rate= "${_velmora_common_names[@]}"
}

# The authoring tool: its options, release and output folders.
_velmora_mkdisc()
{
	_velmora_word || return 0
	local cur=$_velmora_cur
	case $_velmora_prev in
		--name | --os) COMPREPLY=(); return ;;
		--sign | --make-key) _velmora_paths -f "" "$_velmora_cur"; return ;;
	esac
	case $cur in
		--release=*=*) _velmora_paths -d "${cur%=*}=" "${cur##*=}" ;;
		--os=* | --name=* | --release=* | --valid-days=*) COMPREPLY=() ;;
		-*) _velmora_names "$cur" --name --release --os --sign --valid-days= --make-key --help -h -- ;;
		*=*) _velmora_paths -d "${cur%%=*}=" "${cur#*=}" ;; # N=DIR after --release
		*) _velmora_paths -d "" "$cur" ;;
	esac
}

complete -F _velmora_installer velmora-installer
complete -F _velmora_updater velmora-updater
complete -F _velmora_mkdisc velmora-mkdisc
