// @vitest-environment jsdom
// An editor view redefines its theme pair under a fresh number whenever the page's theme or font
// settings change, and switches to the name of the current group.
import { afterEach, describe, expect, it } from 'vitest';
import { applyTheme, findTheme } from '../lib/themes';
import { followPageTheme } from './followPageTheme';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  document.documentElement.removeAttribute('style');
  document.documentElement.removeAttribute('data-theme');
});

describe('followPageTheme', () => {
  it('switches at once, then on every theme and font change, until stopped', async () => {
    applyTheme(findTheme('dark'));
    const defined: string[] = [];
    const shown: string[] = [];
    const stop = followPageTheme({ editor: { defineTheme: (name) => defined.push(name) } }, (name) => shown.push(name));
    expect(shown).toEqual(['morvex-dark-1']);

    applyTheme(findTheme('solarized-light'));
    await settle();
    expect(shown.at(-1)).toBe('morvex-light-2');

    applyTheme(findTheme('github-light'));
    await settle();
    expect(shown.at(-1)).toBe('morvex-light-3');

    document.documentElement.style.setProperty('--editor-font-size', '16px');
    await settle();
    expect(shown.at(-1)).toBe('morvex-light-4');
    expect(defined).toContain('morvex-dark-4');

    stop();
    applyTheme(findTheme('nord'));
    await settle();
    expect(shown).toHaveLength(4);
  });
});
