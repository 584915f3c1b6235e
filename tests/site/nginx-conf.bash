# shellcheck shell=bash
# Writes the nginx configuration of the local site. Sourced by tests/site/site, which sets:
#   STATE, WWW                 the state folder and the document root
#   PORT H1_PORT HTTP_PORT UNTRUSTED_PORT BACKEND_PORT
#   ROLES                      "primary mirror rel", with BASE_<role> (the base address) for each
# Forks are slow on a busy machine, so the writer works on variables, without subshells.

# split_bases: HOST_<role> and BPATH_<role> (the base's own path, "" or "/a/b") for every role;
# HOSTS, the distinct host names; ROLES_BY_PATH, the roles with the longest base path first, so
# that on localhost the mirror's and the release location's paths are not taken by the base at
# the root.
split_bases() {
  local role base rest path left best len
  HOSTS=" "
  for role in $ROLES; do
    base="BASE_$role"
    rest=${!base#*://}
    case "$rest" in
      */*) path=/${rest#*/} ;;
      *) path= ;;
    esac
    printf -v "HOST_$role" '%s' "${rest%%/*}"
    printf -v "BPATH_$role" '%s' "${path%/}"
    case "$HOSTS" in *" ${rest%%/*} "*) ;; *) HOSTS="$HOSTS${rest%%/*} " ;; esac
  done
  ROLES_BY_PATH=""
  left=" $ROLES "
  while [ "$left" != " " ]; do
    best="" len=-1
    for role in $left; do
      path="BPATH_$role"
      path=${!path}
      if [ "${#path}" -gt "$len" ]; then best=$role len=${#path}; fi
    done
    ROLES_BY_PATH="$ROLES_BY_PATH $best"
    left=${left/ $best / }
  done
}

# The two locations of one role: its packages and its other files, each with its mode include.
role_locations() {
  local role=$1 path="BPATH_$1"
  path=${!path}
  cat <<EOF
    location ~ "^${path}/(.+\\.zip)\$" {
      alias $WWW/$role/\$1;
      include $STATE/modes/$role.zip.conf;
    }
    location ~ "^${path}/(.*)\$" {
      alias $WWW/$role/\$1;
      include $STATE/modes/$role.other.conf;
    }
EOF
}

# The test paths, the same on every host and port.
test_locations() {
  cat <<EOF
    location = /t/serial { include $STATE/modes/serial.conf; }
    location = /t/slow { alias $STATE/t/slow.bin; limit_rate 8k; }
    location = /t/big { alias $STATE/t/big.txt; default_type text/plain; }
    location ^~ /t/html/ { $HTML_PAGE }
    location = /t/status/403 { return 403; }
    location = /t/status/500 { return 500; }
    location = /t/status/503 { return 503; }
    location ^~ /t/versions/ { alias $STATE/t/versions/; default_type application/json; }
    location ~ "^/t/hops/(?<hop_n>[0-9]+)/(?<hop_rest>.*)\$" {
      if (\$hop_prev = "") { return 404; }
      if (\$hop_prev = "end") { return 302 /\$hop_rest\$is_args\$args; }
      return 302 /t/hops/\$hop_prev/\$hop_rest\$is_args\$args;
    }
    location ~ "^/t/to-http/(?<to_rest>.*)\$" { return 302 \$http_target/\$to_rest\$is_args\$args; }
EOF
}

# server_block LISTENS NAMES HOST CERT: one server; HOST "*" serves every role by path.
server_block() {
  local listens=$1 names=$2 host=$3 cert=$4 listen role host_of
  printf '  server {\n'
  for listen in $listens; do printf '    listen %s;\n' "${listen//,/ }"; done
  printf '    server_name %s;\n' "$names"
  if [ -n "$cert" ]; then
    printf '    ssl_certificate %s.pem;\n    ssl_certificate_key %s.key;\n' "$cert" "$cert"
  fi
  test_locations
  for role in $ROLES_BY_PATH; do
    host_of="HOST_$role"
    if [ "$host" = "*" ] || [ "${!host_of}" = "$host" ]; then role_locations "$role"; fi
  done
  printf '    location / { return 404; }\n  }\n'
}

# servers LISTEN_SPEC CERT: the default server and one per product host, on the given sockets.
# LISTEN_SPEC holds "address:port[,param...]" words; the default server adds default_server.
servers() {
  local spec=$1 cert=$2 host defaults="" word
  for word in $spec; do defaults="$defaults $word,default_server"; done
  server_block "$defaults" "localhost 127.0.0.1 _" "*" "$cert"
  for host in $HOSTS; do server_block "$spec" "$host" "$host" "$cert"; done
}

# The redirect to http: localhost names keep the plain port, product hosts go to port 80,
# which the curlrc maps to the plain port.
http_target_map() {
  # shellcheck disable=SC2016 # nginx variables, written as they stand
  printf '  map $host $http_target {\n    default "http://$host";\n'
  printf '    localhost "http://localhost:%s";\n    127.0.0.1 "http://127.0.0.1:%s";\n  }\n' \
    "$HTTP_PORT" "$HTTP_PORT"
}

hop_map() {
  local n=2
  # shellcheck disable=SC2016 # nginx variables, written as they stand
  printf '  map $hop_n $hop_prev {\n    default "";\n    1 end;\n'
  while [ "$n" -le 99 ]; do
    printf '    %s %s;\n' "$n" "$((n - 1))"
    n=$((n + 1))
  done
  printf '  }\n'
}

# The worker runs as the user who starts the site, so that it reads a private document root.
user_line() {
  if [ "$(id -u)" -eq 0 ]; then printf 'user %s %s;\n' "$(id -un)" "$(id -gn)"; fi
}

write_nginx_conf() {
  local out=$1 t=127.0.0.1
  split_bases
  {
    user_line
    cat <<EOF
worker_processes 1;
daemon on;
pid $STATE/nginx.pid;
error_log $STATE/logs/error.log warn;
events { worker_connections 512; }
http {
  types {
    text/html html; text/plain txt sh; application/json json; application/xml xml;
    application/zip zip; application/javascript js; text/css css; image/png png;
  }
  default_type application/octet-stream;
  access_log $STATE/logs/access.log;
  client_body_temp_path $STATE/tmp/body;
  proxy_temp_path $STATE/tmp/proxy;
  fastcgi_temp_path $STATE/tmp/fastcgi;
  uwsgi_temp_path $STATE/tmp/uwsgi;
  scgi_temp_path $STATE/tmp/scgi;
  sendfile on;
  server_tokens off;
  absolute_redirect off;
  ssl_protocols TLSv1.2 TLSv1.3;
EOF
    hop_map
    http_target_map
    # The "stall" mode announces a request body of one byte on a GET only.
    # shellcheck disable=SC2016 # nginx variables, written as they stand
    printf '  map $request_method $stall_length {\n    default "";\n    GET 1;\n  }\n'
    # The far end of the "drop" mode: it sends about 1 KiB, then stalls; the front gives up
    # after a second and drops the client's connection in the middle of the body.
    # The far end of the "stall" mode answers a HEAD as the drop end does, but for a GET it waits
    # for a request body that the front never sends: the client's connection stays open and
    # silent, not even a status line comes.
    cat <<EOF
  server {
    listen $t:$BACKEND_PORT;
    location /drop/ { alias $WWW/; limit_rate_after 1k; limit_rate 1; }
    location /stall/ { client_body_timeout 1h; proxy_pass http://127.0.0.1:$BACKEND_PORT/drop/; }
  }
EOF
    servers "$t:$PORT,ssl,http2 $t:$H1_PORT,ssl $t:$HTTP_PORT" "$STATE/ca/server"
    servers "$t:$UNTRUSTED_PORT,ssl" "$STATE/ca/untrusted"
    printf '}\n'
  } > "$out"
}

# A web page with status 200, as a captive portal or a broken server sends one.
HTML_PAGE='types { } default_type text/html; return 200 "<!DOCTYPE html><html><head><title>Sign in</title></head><body><p>Please sign in.</p></body></html>\n";'

# mode_directives ROLE NAME: the nginx lines of one mode.
mode_directives() {
  local role=$1 name=$2
  case "$name" in
    rate=[0-9]*) printf 'limit_rate %s;\n' "${name#rate=}" ;;
    noranges) printf 'max_ranges 0;\n' ;;
    noetag) printf 'etag off;\n' ;;
    # A body filter makes the length unknown; the pattern never occurs, the bytes pass unchanged.
    nolength) printf 'sub_filter "ilvex-site: no such text 7c1f" "";\nsub_filter_types *;\n' ;;
    404) printf 'return 404;\n' ;;
    html) printf '%s\n' "$HTML_PAGE" ;;
    drop)
      # shellcheck disable=SC2016 # the location's capture, for nginx
      printf 'proxy_pass http://127.0.0.1:%s/drop/%s/$1;\n' "$BACKEND_PORT" "$role"
      printf 'proxy_read_timeout 1s;\n'
      ;;
    down) printf 'return 444;\n' ;;
    stall)
      # shellcheck disable=SC2016 # nginx variables, written as they stand
      printf 'proxy_pass_request_body off;\nproxy_set_header Content-Length $stall_length;\n'
      # shellcheck disable=SC2016 # the location's capture, for nginx
      printf 'proxy_read_timeout 1h;\nproxy_pass http://127.0.0.1:%s/stall/%s/$1;\n' "$BACKEND_PORT" "$role"
      ;;
    *) return 1 ;;
  esac
}
