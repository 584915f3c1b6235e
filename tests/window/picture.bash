# shellcheck shell=bash
# Pictures of a window on the virtual display, for the suites that drive the real program.

# window_picture WID FILE: the window's pixels as a PNG without the time stamps that would make
# two pictures of the same pixels differ.
window_picture() {
  import -window "$1" -strip -define png:exclude-chunks=date,time "$2"
}

# settled_picture WID FILE: the window as FILE once it has settled: two pictures a moment apart
# are the same. A window that keeps moving (the bar's stripe during a job) is taken as it is
# after about three seconds.
settled_picture() {
  local last="$2.last.png" _
  window_picture "$1" "${last}" || return 1
  for _ in $(seq 15); do
    sleep 0.2
    window_picture "$1" "$2" || return 1
    cmp -s "$2" "${last}" && break
    cp "$2" "${last}"
  done
  rm -f "${last}"
}

# count_color WID GEOMETRY COLOUR: how many pixels of that part of the window (GEOMETRY empty:
# the whole window) have the colour. The pixels of the colour become white, all others black,
# and the mean tells how many: ImageMagick's text dump, which names the colour of each pixel,
# takes seconds of CPU time for a whole window.
count_color() {
  local crop=()
  [ -z "$2" ] || crop=(-crop "$2" +repage)
  import -window "$1" "${crop[@]}" -depth 8 miff:- 2> /dev/null |
    convert - -fill black +opaque "$3" -fill white -opaque "$3" -format '%[fx:round(mean*w*h)]' info: 2> /dev/null ||
    echo 0
}

# wait_color WID GEOMETRY COLOUR COUNT: waits until at least COUNT pixels of that part of the
# window have the colour (20 s at most).
wait_color() {
  local _
  for _ in $(seq 100); do
    [ "$(count_color "$1" "$2" "$3")" -ge "$4" ] && return 0
    sleep 0.2
  done
  echo "no $4 pixels of $3 in $2 of the window" >&2
  return 1
}
