# Bash completion for duomark-emu: commands, options, chip codes, command kinds,
# disks, the shipped scenarios and the numbers of the emulated enclosures.

_duomark_emu_enclosures() {
  # $1: the duomark-emu being completed; $2: the --dir given on the line, if any.
  local -a run=("$1")
  [[ -n $2 ]] && run+=(--dir "$2")
  "${run[@]}" show 2>/dev/null | sed -n 's/^Enclosure \([0-9][0-9]*\): .*/\1/p'
}

_duomark_emu_scenarios() {
  "$1" scenarios 2>/dev/null | sed -n 's/^\([^ ]*\) .*/\1/p'
}

_duomark_emu() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="init scenarios save add-enclosure add-disk pull insert unplug plug fail hang set show image"
  # Options after each command, and those of them that take a value.
  local -A options=(
    [init]="--demo --scenario"
    [save]="--description"
    [add-enclosure]="--transport --chip --name --serial --name-hex --serial-hex"
    [add-disk]="--sectors --model --serial --model-hex --serial-hex --no-lba48"
    [fail]="--disk --times"
    [hang]="--ms --disk --times"
    [set]="--boot-delay --rebuild-rate --latency-us"
    [show]="--json"
  )
  # Arguments of each command: e for an enclosure, d for a disk, k for a fault kind,
  # f for a file.
  local -A arguments=(
    [save]="f"
    [add-disk]="e d" [pull]="e d" [insert]="e d" [unplug]="e" [plug]="e"
    [fail]="e k" [hang]="e k" [set]="e" [image]="e d"
  )
  local kinds="config-read config-write flush lba-write warm-boot register-read inquiry
    identify progress sector-read sector-write capacity tail model-name list
    GetUsbIdList KVGetModelNameEx KVInquiryEx ATACBExecuteEx KVScsiCdbPassThroughEx"
  local valued=" --dir --scenario --description --transport --chip --name --serial --name-hex --serial-hex --model-hex --sectors --model --disk --times
    --ms --boot-delay --rebuild-rate --latency-us "
  COMPREPLY=()

  # --option=value arrives as three words: the option, "=", the value.
  if [[ $prev == "=" && COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == "=" ]]; then
    prev=${COMP_WORDS[COMP_CWORD-1]}
    cur=
  fi
  case $prev in
    --dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --transport) COMPREPLY=($(compgen -W "usb 1394" -- "$cur")); return ;;
    --chip) COMPREPLY=($(compgen -W "k652 k656 k751" -- "$cur")); return ;;
    --disk) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
    --scenario)
      COMPREPLY=($(compgen -W "$(_duomark_emu_scenarios "$1")" -- "$cur") $(compgen -f -X '!*.json' -- "$cur"))
      return ;;
  esac
  [[ $valued == *" $prev "* ]] && return

  # The command, the state folder, and how many arguments the command already has.
  local i word command="" dir="" count=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == "=" || ${COMP_WORDS[i-1]} == "=" ]]; then
      continue
    elif [[ $word == -* ]]; then
      if [[ $valued == *" $word "* ]]; then
        [[ ${COMP_WORDS[i+1]} == "=" ]] && ((i++))
        [[ $word == --dir ]] && dir=${COMP_WORDS[i+1]}
        ((i++))
      fi
    elif [[ -z $command ]]; then
      command=$word
    else
      ((count++))
    fi
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "-h --help --version --dir" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-h --help ${options[$command]}" -- "$cur"))
    return
  fi
  local -a kindsOf=(${arguments[$command]})
  case ${kindsOf[count]} in
    e) COMPREPLY=($(compgen -W "$(_duomark_emu_enclosures "$1" "$dir")" -- "$cur")) ;;
    d) COMPREPLY=($(compgen -W "1 2" -- "$cur")) ;;
    k) COMPREPLY=($(compgen -W "$kinds" -- "$cur")) ;;
    f) COMPREPLY=($(compgen -f -- "$cur")) ;;
  esac
}

complete -F _duomark_emu duomark-emu
