// Runs the inline boot script of index.html, read from the file itself, against a stand-in
// document and local storage, to check which theme the first frames get.
import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';

const indexHtml = readFileSync(new URL('../../index.html', import.meta.url), 'utf8');

function inlineScripts(html: string): { attributes: string; text: string }[] {
  return [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)]
    .filter((match) => !/\bsrc\s*=/i.test(match[1]))
    .map((match) => ({ attributes: match[1], text: match[2] }));
}

type Storage = { savedTheme: string } | 'empty' | 'getter throws' | 'getItem throws';

function bootTheme(storage: Storage): string | undefined {
  const attributes = new Map<string, string>();
  const context: Record<string, unknown> = {
    document: {
      documentElement: { setAttribute: (name: string, value: string) => attributes.set(name, String(value)) },
    },
  };
  const refuse = () => {
    throw new Error('SecurityError: storage is disabled');
  };
  if (storage === 'getter throws') {
    Object.defineProperty(context, 'localStorage', { get: refuse });
  } else {
    context.localStorage = {
      getItem: (key: string) => {
        if (storage === 'getItem throws') refuse();
        return typeof storage === 'object' && key === 'morvex-theme' ? storage.savedTheme : null;
      },
    };
  }
  runInNewContext(bootScript(), context);
  return attributes.get('data-theme');
}

function bootScript(): string {
  const scripts = inlineScripts(indexHtml);
  expect(scripts).toHaveLength(1);
  return scripts[0].text;
}

describe('boot script of index.html', () => {
  it('is the one inline script, and a classic one', () => {
    const scripts = inlineScripts(indexHtml);
    expect(scripts).toHaveLength(1);
    expect(scripts[0].attributes.trim()).toBe('');
  });

  it.each([
    ['light', 'light'],
    ['github-light', 'light'],
    ['solarized-light', 'light'],
    ['dark', 'dark'],
    ['solarized-dark', 'dark'],
    ['Light', 'dark'],
    ['github-LIGHT', 'dark'],
    ['highlight', 'dark'],
    ['lightish', 'dark'],
    ['light-blue', 'dark'],
    ['github-light ', 'dark'],
    ['', 'dark'],
  ])('saved theme %j starts %s', (savedTheme, expected) => {
    expect(bootTheme({ savedTheme })).toBe(expected);
  });

  it.each(['empty', 'getter throws', 'getItem throws'] as const)('storage %s starts dark', (storage) => {
    expect(bootTheme(storage)).toBe('dark');
  });
});
