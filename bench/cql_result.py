#!/usr/bin/python3
"""The peer of bench_cql_result: Debian's python3-cassandra (the DataStax driver) on the Cassandra
test server, logged in from MORVEX_CASSANDRA_HOST, _PORT, _USER and _PASSWORD.

    cql_result.py fill KEYSPACE ROWS   creates KEYSPACE.t and writes ROWS rows made from a fixed seed
    cql_result.py time QUERY           runs QUERY unpaged twice: every row fetched, then every row fetched
                                       and written with json.dumps(default=str); prints the two
                                       milliseconds and the row count as JSON [fetch, fetch_json, rows]
    cql_result.py rows QUERY           prints the rows as JSON: blobs as 0x hex, timestamps as
                                       yyyy-mm-dd hh:mm:ss.mmmZ, decimals as their text
    cql_result.py drop KEYSPACE        drops KEYSPACE

Only the query and the reading of its rows are timed: the connection is opened before the clock starts.
"""

import datetime
import decimal
import hashlib
import json
import logging
import os
import random
import sys
import time

from cassandra.auth import PlainTextAuthProvider
from cassandra.cluster import Cluster
from cassandra.concurrent import execute_concurrent_with_args
from cassandra.query import SimpleStatement

REQUEST_SECONDS = 120  # 50,000 rows unpaged, or a schema change, on a busy test machine
CITIES = ("Zürich", "São Paulo", "Kraków", "東京", "Москва", "Αθήνα")
WORDS = ("alpha", "order", "shipped", "pending", "refund", "customer", "warehouse", "priority")


def connect():
    logging.getLogger("cassandra").setLevel(logging.ERROR)
    cluster = Cluster(
        [os.environ["MORVEX_CASSANDRA_HOST"]],
        port=int(os.environ["MORVEX_CASSANDRA_PORT"]),
        auth_provider=PlainTextAuthProvider(os.environ["MORVEX_CASSANDRA_USER"],
                                            os.environ["MORVEX_CASSANDRA_PASSWORD"]),
    )
    session = cluster.connect()
    session.default_timeout = REQUEST_SECONDS
    return cluster, session


# Rows of the kinds an ordinary table holds: identifiers, some beyond 2^53; prices; short codes; long
# descriptions with some non-ASCII and some characters JSON escapes; a small blob; a timestamp with
# milliseconds; a boolean flag; nulls scattered through.
def rows(count):
    rng = random.Random(20240517)
    start = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
    for n in range(1, count + 1):
        if rng.random() < 0.3:
            account_id = 9007199254740992 + rng.randrange(10**12)
        elif rng.random() < 0.05:
            account_id = -rng.randrange(10**7)
        else:
            account_id = rng.randrange(10**7)
        price = None if rng.random() < 0.1 else decimal.Decimal(f"{rng.uniform(0, 10000):.2f}")
        code = f"C-{rng.randrange(100000):05d}"
        words = []
        for _ in range(30 + n % 31):
            if rng.random() < 0.03:
                words.append(rng.choice(CITIES))
            elif rng.random() < 0.02:
                words.append('"quoted"\\path\n')
            else:
                words.append(rng.choice(WORDS))
        description = " ".join(words)
        city = rng.choice(CITIES)
        note = None if rng.random() < 0.2 else ('said "hi"\tthen left' if rng.random() < 0.2 else "ok")
        payload = hashlib.md5(str(n).encode()).digest()[:4 + n % 12]
        deleted_at = None if rng.random() < 0.7 else start + datetime.timedelta(
            milliseconds=rng.randrange(300 * 86400 * 1000))
        active = rng.random() < 0.5
        yield (n, account_id, price, code, description, city, note, payload, deleted_at, active)


def fill(session, keyspace, count):
    session.execute(f"CREATE KEYSPACE {keyspace} WITH replication = "
                    "{'class': 'SimpleStrategy', 'replication_factor': 1}")
    session.execute(f"CREATE TABLE {keyspace}.t (id int PRIMARY KEY, account_id bigint, price decimal, "
                    "code text, description text, city text, note text, payload blob, deleted_at timestamp, "
                    "active boolean)")
    insert = session.prepare(f"INSERT INTO {keyspace}.t (id, account_id, price, code, description, city, note, "
                             "payload, deleted_at, active) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
    results = execute_concurrent_with_args(session, insert, list(rows(count)), concurrency=64,
                                           raise_on_first_error=True)
    if len(results) != count:
        raise RuntimeError(f"{len(results)} of {count} rows written")


def unpaged(session, query):
    return session.execute(SimpleStatement(query, fetch_size=None))


def timed_reads(session, query):
    start = time.perf_counter()
    count = len(list(unpaged(session, query)))
    fetch = (time.perf_counter() - start) * 1000
    start = time.perf_counter()
    json.dumps(list(unpaged(session, query)), default=str)
    fetch_json = (time.perf_counter() - start) * 1000
    return [fetch, fetch_json, count]


def cell_text(value):
    if isinstance(value, bytes):
        return "0x" + value.hex()
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%d %H:%M:%S.") + f"{value.microsecond // 1000:03d}Z"
    return str(value)


def main():
    mode, argument = sys.argv[1], sys.argv[2]
    cluster, session = connect()
    try:
        if mode == "fill":
            fill(session, argument, int(sys.argv[3]))
        elif mode == "time":
            print(json.dumps(timed_reads(session, argument)))
        elif mode == "rows":
            print(json.dumps(list(unpaged(session, argument)), default=cell_text))
        elif mode == "drop":
            session.execute(f"DROP KEYSPACE IF EXISTS {argument}")
        else:
            raise SystemExit(f"cql_result.py: unknown mode {mode}")
    finally:
        cluster.shutdown()


if __name__ == "__main__":
    main()
