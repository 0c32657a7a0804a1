// @vitest-environment jsdom
// The port text rule as a table, and the port input keeping the user's text unless a different port
// is set from outside.
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { FormField, PortInput, parsePortText } from './formControls';

afterEach(cleanup);

describe('parsePortText', () => {
  it.each([
    ['5432', 5432],
    [' 22 ', 22],
    ['65536', 65536], // reported as typed; the range check is the form's
    ['00022', 22],
    ['', Number.NaN],
    ['   ', Number.NaN],
    ['22a', Number.NaN],
    ['123456', Number.NaN],
    ['-1', Number.NaN],
    ['2.5', Number.NaN],
    ['２２', Number.NaN], // full-width digits are not ASCII digits
  ])('%j → %s', (text, expected) => {
    expect(parsePortText(text)).toBe(expected);
  });
});

describe('PortInput', () => {
  it('keeps the typed text for the same port and takes a different port set from outside', async () => {
    let setPort!: (port: number) => void;
    function Host() {
      const [port, set] = useState(5432);
      setPort = set;
      return (
        <FormField label="Port">
          <PortInput value={port} onChange={set} />
        </FormField>
      );
    }
    render(<Host />);
    const input = screen.getByRole('textbox', { name: 'Port' }) as HTMLInputElement;
    expect(input.value).toBe('5432');

    await userEvent.clear(input);
    await userEvent.type(input, '0022');
    expect(input.value).toBe('0022');

    act(() => setPort(3306));
    expect(input.value).toBe('3306');
  });
});
