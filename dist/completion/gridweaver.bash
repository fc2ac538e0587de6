# bash completion for gridweaver                           -*- shell-script -*-
#
# The commands, their options and the values an option takes come from the
# program's own --help, so the completion always matches the program it
# completes for: a value shown as {a,b} or as a|b|c is offered as it is;
# --language offers the installed hyphenation patterns and --encoding the
# names iconv knows. Destinations: files, devices, |COMMAND, and cups:QUEUE with
# the queue names from lpstat -e when CUPS's client is installed.

# The options of one command ("" for the interactive program) of program
# $1: _gridweaver_opts (every name), _gridweaver_takes[NAME] (the value's
# kind as the help shows it, for options that take one), and
# _gridweaver_cmds (the commands).
_gridweaver_read_help() {
  local prog=$1 cmd=$2
  local key="$prog|$cmd"
  [[ ${_gridweaver_key-} == "$key" ]] && return 0
  _gridweaver_key=$key
  _gridweaver_opts=()
  _gridweaver_cmds=()
  unset _gridweaver_takes
  declare -gA _gridweaver_takes=()
  local line names rest kind name section=""
  local -a split
  while IFS= read -r line; do
    case $line in
      Subcommands:*) section=commands; continue ;;
      [A-Za-z]*:) section="" ;;
    esac
    if [[ $section == commands && $line =~ ^\ \ ([a-z][a-z0-9-]*)\  ]]; then
      _gridweaver_cmds+=("${BASH_REMATCH[1]}")
      continue
    fi
    [[ $line =~ ^\ \ (-[^\ ]+)(.*)$ ]] || continue
    names=${BASH_REMATCH[1]}
    rest=${BASH_REMATCH[2]}
    kind=""
    # One blank after the names: the kind of value (TEXT, INT:{2,3,4}=2,
    # ...); a flag's description follows after several.
    if [[ $rest =~ ^\ ([^\ ].*)$ ]]; then
      kind=${BASH_REMATCH[1]%%  *}
      # What the help adds about other options is no value: a flag that
      # excludes or needs another takes none.
      kind=${kind%%Excludes:*}
      kind=${kind%%Needs:*}
      kind=${kind% }
    fi
    IFS=, read -r -a split <<<"$names"
    for name in "${split[@]}"; do
      _gridweaver_opts+=("$name")
      [[ -n $kind ]] && _gridweaver_takes[$name]=$kind
    done
  done < <("$prog" ${cmd:+"$cmd"} --help 2>/dev/null)
}

# COMPREPLY from candidates matching $cur; with ':' a word break, only the
# part after the last colon is replaced.
_gridweaver_reply() {
  local cur=$1
  shift
  local c
  COMPREPLY=()
  for c in "$@"; do
    [[ $c == "$cur"* ]] && COMPREPLY+=("$c")
  done
  if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
    local strip=${cur%"${cur##*:}"}
    local i
    for i in "${!COMPREPLY[@]}"; do
      COMPREPLY[i]=${COMPREPLY[i]#"$strip"}
    done
  fi
}

_gridweaver_files() {
  local cur=$1 pattern=${2-}
  local -a found=()
  local f
  while IFS= read -r f; do
    [[ -z $pattern || -d $f || $f == $pattern ]] && found+=("$f")
  done < <(compgen -f -- "$cur")
  _gridweaver_reply "$cur" "${found[@]}"
  compopt -o filenames 2>/dev/null
}

# The hyphenation languages installed for --language, as the program takes
# them: hyph_de_CH.dic gives de-ch.
_gridweaver_languages() {
  local cur=$1 f name
  local -a names=()
  for f in /usr/share/hyphen/hyph_*.dic; do
    [[ -e $f ]] || continue
    name=${f##*/hyph_}
    name=${name%.dic}
    [[ $name =~ ^[A-Za-z]+(_[A-Za-z]+)?$ ]] || continue
    name=${name,,}
    names+=("${name//_/-}")
  done
  local -a sorted=()
  ((${#names[@]})) && mapfile -t sorted < <(printf '%s\n' "${names[@]}" | sort -u)
  _gridweaver_reply "$cur" "${sorted[@]}"
}

# --encoding: auto, raw, or a name iconv knows (in lower case unless the
# word typed so far has capitals).
_gridweaver_encodings() {
  local cur=$1 name
  local -a names=(auto raw)
  if command -v iconv >/dev/null 2>&1; then
    while IFS= read -r name; do
      name=${name%%//*}
      [[ -z $name || $name == *[[:space:]]* ]] && continue
      [[ $cur == "${cur,,}" ]] && name=${name,,}
      names+=("$name")
    done < <(iconv -l 2>/dev/null)
  fi
  _gridweaver_reply "$cur" "${names[@]}"
}

_gridweaver_destinations() {
  local cur=$1
  if [[ $cur == cups:* ]]; then
    local -a queues=()
    local q
    if command -v lpstat >/dev/null 2>&1; then
      while IFS= read -r q; do
        [[ -n $q ]] && queues+=("cups:$q")
      done < <(lpstat -e 2>/dev/null)
    fi
    _gridweaver_reply "$cur" "${queues[@]}"
    return
  fi
  if [[ $cur == "" || $cur == c* || $cur == i* || $cur == s* || $cur == - ]]; then
    local -a schemes=()
    local s
    for s in cups: ipp:// socket:// -; do
      [[ $s == "$cur"* ]] && schemes+=("$s")
    done
    if ((${#schemes[@]})); then
      _gridweaver_files "$cur"
      local -a files=("${COMPREPLY[@]}")
      _gridweaver_reply "$cur" "${schemes[@]}"
      COMPREPLY+=("${files[@]}")
      compopt -o nospace 2>/dev/null
      return
    fi
  fi
  _gridweaver_files "$cur"
}

_gridweaver() {
  COMPREPLY=()
  # The words as typed, colons and all (bash splits "cups:dot" at ':').
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words
  read -r -a words <<<"$line"
  local cur=""
  if [[ $line != *[[:space:]] ]]; then
    cur=${words[${#words[@]} - 1]}
    unset 'words[${#words[@]}-1]'
  fi
  local prog=${words[0]:-gridweaver}
  prog=${prog/#\~/$HOME}
  local prev=""
  ((${#words[@]} > 1)) && prev=${words[${#words[@]} - 1]}

  _gridweaver_read_help "$prog" ""
  local -a commands=("${_gridweaver_cmds[@]}")
  local cmd="" w c
  for w in "${words[@]:1}"; do
    for c in "${commands[@]}"; do
      [[ $w == "$c" ]] && cmd=$c && break 2
    done
  done
  _gridweaver_read_help "$prog" "$cmd"

  local kind=""
  [[ $prev == -* ]] && kind=${_gridweaver_takes[$prev]-}
  if [[ -n $kind ]]; then
    if [[ $kind =~ \{([^}]*)\} ]]; then
      local -a values
      IFS=, read -r -a values <<<"${BASH_REMATCH[1]}"
      _gridweaver_reply "$cur" "${values[@]}"
      return 0
    fi
    case $prev in
      -o | --output)
        if [[ $cmd == preview ]]; then
          _gridweaver_files "$cur" "*.@(pdf|png|PDF|PNG)"
        else
          _gridweaver_destinations "$cur"
        fi
        return 0
        ;;
      --preview)
        _gridweaver_files "$cur" "*.@(pdf|png|PDF|PNG)"
        return 0
        ;;
      --language)
        _gridweaver_languages "$cur"
        return 0
        ;;
      --encoding)
        _gridweaver_encodings "$cur"
        return 0
        ;;
    esac
    # A kind that lists its words (auto|dos|unix=auto): those words.
    kind=${kind%% *}
    if [[ ${kind%%=*} =~ ^[a-z0-9-]+(\|[a-z0-9-]+)+$ ]]; then
      local -a words
      IFS='|' read -r -a words <<<"${kind%%=*}"
      _gridweaver_reply "$cur" "${words[@]}"
      return 0
    fi
    # A file where the value names one; numbers, page lists, titles and host
    # names: nothing to offer.
    [[ $kind == *FILE* || $kind == *PATH* ]] && _gridweaver_files "$cur"
    return 0
  fi

  if [[ $cur == -* ]]; then
    _gridweaver_reply "$cur" "${_gridweaver_opts[@]}"
    return 0
  fi
  if [[ -z $cmd ]]; then
    _gridweaver_reply "$cur" "${commands[@]}"
    return 0
  fi
  [[ $cmd == printers ]] && return 0
  _gridweaver_files "$cur"
}

complete -F _gridweaver gridweaver
