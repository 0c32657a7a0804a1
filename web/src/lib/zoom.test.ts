// @vitest-environment jsdom
// The zoom's pure parts: default, clamping, storage, the keys and the wheel, and the applied factor.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyZoom, clampZoom, defaultZoom, getZoomFactor, readStoredZoom, zoomChangeForKey, zoomChangeForWheel, zoomTarget } from './zoom';

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
  zoomTarget().removeAttribute('style');
});

function onNavigator(userAgent: string, platform: string) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
}

describe('defaultZoom', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/126 Edg/126', 'Win32', 100],
    ['something WINDOWS something', 'Linux x86_64', 100],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Win64', 100],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux x86_64', 110],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'MacIntel', 110],
  ])('%s on %s is %i', (userAgent, platform, expected) => {
    onNavigator(userAgent, platform);
    expect(defaultZoom()).toBe(expected);
  });
});

describe('clampZoom', () => {
  it.each([
    [49, 50],
    [50, 50],
    [104.5, 105],
    [104.4, 104],
    [200, 200],
    [210, 200],
  ])('%d becomes %d', (percent, expected) => {
    expect(clampZoom(percent)).toBe(expected);
  });
});

describe('readStoredZoom', () => {
  it.each([
    [null, 110],
    ['150', 150],
    [' 90 ', 90],
    // Damaged text: out of range is brought back into it, what is not a positive decimal is ignored.
    ['300', 200],
    ['12.5', 50],
    ['1e6', 110],
    ['0x10', 110],
    ['0', 110],
    ['-50', 110],
    ['Infinity', 110],
    ['', 110],
    ['big', 110],
  ])('stored %j reads as %d', (stored, expected) => {
    onNavigator('Mozilla/5.0 (X11; Linux x86_64)', 'Linux x86_64');
    if (stored !== null) localStorage.setItem('morvex-zoom', stored);
    expect(readStoredZoom()).toBe(expected);
  });
});

describe('zoom keys and wheel', () => {
  it.each([
    [{ key: '=', ctrlKey: true }, 120],
    [{ key: '+', ctrlKey: true }, 120],
    [{ key: '-', ctrlKey: true }, 100],
    [{ key: '0', ctrlKey: true }, 110],
    [{ key: '=', ctrlKey: false }, null],
    [{ key: 'a', ctrlKey: true }, null],
  ])('%o from 110 asks for %s', (event, expected) => {
    onNavigator('Mozilla/5.0 (X11; Linux x86_64)', 'Linux x86_64');
    const change = zoomChangeForKey(event);
    expect(change === null ? null : change(110)).toBe(expected);
  });

  it.each([
    [100, 90],
    [-100, 110],
    [0, 110],
  ])('a wheel delta of %d from 100 asks for %d', (deltaY, expected) => {
    expect(zoomChangeForWheel({ deltaY })(100)).toBe(expected);
  });
});

describe('getZoomFactor', () => {
  it('reads the applied zoom, and --app-zoom moves with it', () => {
    applyZoom(150);
    expect(getZoomFactor()).toBe(1.5);
    expect(zoomTarget().style.getPropertyValue('--app-zoom')).toBe('1.5');
  });

  it.each(['', '0%', '-50%'])('is 1 for a zoom style of %j', (zoom) => {
    zoomTarget().style.setProperty('zoom', zoom);
    expect(getZoomFactor()).toBe(1);
  });
});

describe('zoom target', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 Safari/605.1.15', 'HTML', false],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/126.0 Safari/537.36', 'BODY', true],
    ['Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Edg/126.0', 'BODY', true],
  ])('in %s is %s, compensated: %s', async (userAgent, tagName, compensated) => {
    onNavigator(userAgent, 'Linux x86_64');
    vi.resetModules();
    const zoom = await import('./zoom');
    document.body.className = '';
    zoom.startZoomCompensation();
    zoom.applyZoom(80);
    expect(zoom.zoomTarget().tagName).toBe(tagName);
    expect(zoom.zoomTarget().style.getPropertyValue('zoom')).toBe('80%');
    expect(document.body.classList.contains('zoom-compensated')).toBe(compensated);
    zoom.zoomTarget().removeAttribute('style');
  });
});
