# Bash completion for duomark: commands, options, modes, disks, and the enclosure
# numbers and serials that `duomark list` shows.

_duomark_enclosures() {
  # $1: the duomark being completed. Its discovery talks to the enclosures, so it
  # gets a few seconds at most. ENC is a number, a serial with its "0x" (never read as
  # a number) or an identifier; a serial that two enclosures carry names neither, so it
  # is not offered (name one by its identifier, "device" in `duomark list --json`).
  local number label rest
  local -a run=("$1" list) serials=()
  command -v timeout >/dev/null 2>&1 && run=(timeout 5 "${run[@]}")
  while IFS=$'\t' read -r number label rest; do
    [[ $number =~ ^[0-9]+$ ]] || continue
    printf '%s\n' "$number"
    [[ $label =~ \(SN:\ (0x[0-9A-Za-z]+)\)$ ]] && serials+=("${BASH_REMATCH[1]}")
  done < <("${run[@]}" 2>/dev/null)
  ((${#serials[@]})) && printf '%s\n' "${serials[@]}" | sort | uniq -u
}

_duomark() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="list status check create delete rebuild progress watch dump"
  # Options after each command, and those of them that take a value.
  local -A options=(
    [list]="--json"
    [status]="--json --format --read-only"
    [check]=""
    [create]="--over-2tb --yes --no-wait --wait-lock"
    [delete]="--disk --yes --no-wait --wait-lock"
    [rebuild]="--from --yes --no-wait --wait-lock"
    [progress]="--follow --json"
    [watch]="--exec --interval --json --progress"
    [dump]="--disk"
  )
  local valued=" --disk --from --exec --interval --format --wait-lock "
  COMPREPLY=()

  # --option=value arrives as three words: the option, "=", the value.
  if [[ $prev == "=" && COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == "=" ]]; then
    prev=${COMP_WORDS[COMP_CWORD-1]}
    cur=
  fi
  case $prev in
    --disk | --from) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
    --exec) COMPREPLY=($(compgen -c -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "text json prometheus" -- "$cur")); return ;;
    --interval | --wait-lock) return ;;
  esac

  # The command, and how many arguments it already has.
  local i word command="" arguments=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == "=" || ${COMP_WORDS[i-1]} == "=" ]]; then
      continue
    elif [[ $word == -* ]]; then
      [[ $valued == *" $word "* && ${COMP_WORDS[i+1]} != "=" ]] && ((i++))
    elif [[ -z $command ]]; then
      command=$word
    else
      ((arguments++))
    fi
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-h --help ${options[$command]}" -- "$cur"))
    return
  fi
  case $command:$arguments in
    status:0 | check:0 | create:0 | delete:0 | rebuild:0 | progress:0 | dump:0)
      COMPREPLY=($(compgen -W "$(_duomark_enclosures "$1")" -- "$cur")) ;;
    create:1)
      COMPREPLY=($(compgen -W "raid0 raid1 span jbod" -- "$cur")) ;;
  esac
}

complete -F _duomark duomark
