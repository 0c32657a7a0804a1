#!/usr/bin/python3
"""Runs CQL statements on the Cassandra test server with the DataStax Python driver, a client that
shares no code with the program, so that a test can write rows the program then reads, or read back
what the program wrote.

    fixture.py [--keyspace NAME] [STATEMENT ...]

Without statements on the command line it reads them from standard input, where a statement ends
with the line that ends with ";". The server and the login come from MORVEX_CASSANDRA_HOST, _PORT,
_USER and _PASSWORD (scripts/test-servers.sh writes them). Prints one JSON line per statement,
{"columns": [...], "rows": [[...], ...]}, with blobs as 0x and hex digits, maps as lists of
[key, value] pairs and other values the JSON types lack as their text. Stops at the first failing
statement with its message on standard error and exit status 1; missing settings give status 2.
"""

import argparse
import collections.abc
import json
import logging
import math
import os
import sys

from cassandra.auth import PlainTextAuthProvider
from cassandra.cluster import Cluster

SETTINGS = ("MORVEX_CASSANDRA_HOST", "MORVEX_CASSANDRA_PORT", "MORVEX_CASSANDRA_USER", "MORVEX_CASSANDRA_PASSWORD")
REQUEST_SECONDS = 60  # schema changes on a busy test machine take a while


def statements_from(lines):
    statement = []
    for line in lines:
        statement.append(line)
        if line.rstrip().endswith(";"):
            yield "".join(statement).strip()
            statement = []
    rest = "".join(statement).strip()
    if rest:
        yield rest


def json_value(value):
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else str(value)
    if isinstance(value, (bytes, bytearray)):
        return "0x" + value.hex()
    if isinstance(value, collections.abc.Mapping):
        return [[json_value(key), json_value(item)] for key, item in value.items()]
    if isinstance(value, collections.abc.Iterable):
        return [json_value(item) for item in value]
    return str(value)


def main():
    parser = argparse.ArgumentParser(description="Runs CQL statements on the Cassandra test server.")
    parser.add_argument("--keyspace", help="the keyspace the statements run in")
    parser.add_argument("statements", nargs="*", help="CQL statements; none: read them from standard input")
    arguments = parser.parse_args()

    missing = [name for name in SETTINGS if not os.environ.get(name)]
    if missing:
        print("fixture: no Cassandra test server: " + ", ".join(missing) + " unset", file=sys.stderr)
        return 2
    statements = arguments.statements or list(statements_from(sys.stdin))

    # The driver's advice on policies and protocol versions is no concern of a test.
    logging.getLogger("cassandra").setLevel(logging.ERROR)
    # Protocol 4: this driver's reading of version 5's checksummed frames now and then takes a frame
    # that arrives in pieces for a damaged one ("CRC mismatch on header") and drops the connection.
    cluster = Cluster(
        [os.environ["MORVEX_CASSANDRA_HOST"]],
        port=int(os.environ["MORVEX_CASSANDRA_PORT"]),
        protocol_version=4,
        auth_provider=PlainTextAuthProvider(os.environ["MORVEX_CASSANDRA_USER"],
                                            os.environ["MORVEX_CASSANDRA_PASSWORD"]),
    )
    try:
        try:
            session = cluster.connect(arguments.keyspace)
        except Exception as error:
            print(f"fixture: cannot connect: {error}", file=sys.stderr)
            return 1
        session.default_timeout = REQUEST_SECONDS
        for statement in statements:
            try:
                result = session.execute(statement)
            except Exception as error:
                print(f"fixture: {statement}: {error}", file=sys.stderr)
                return 1
            print(json.dumps({"columns": list(result.column_names or []),
                              "rows": [json_value(row) for row in result]}))
    finally:
        cluster.shutdown()
    return 0


if __name__ == "__main__":
    status = main()
    # This driver's exit hook never stops its event-loop thread, which then now and then crashes the
    # interpreter as it finalizes (a signal instead of the status). Everything is shut down and
    # printed by now, so the process ends without finalizing.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)
