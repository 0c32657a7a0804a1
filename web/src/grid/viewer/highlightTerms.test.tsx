// @vitest-environment jsdom
// Filter words marked inside keys: case-insensitive, merged where they overlap, always plain text.
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { filterWords, highlightTerms } from './highlightTerms';

function marked(text: string, filter: string): { text: string; marks: string[] } {
  const { container } = render(<span>{highlightTerms(text, filterWords(filter))}</span>);
  return { text: container.textContent ?? '', marks: [...container.querySelectorAll('mark')].map((mark) => mark.textContent ?? '') };
}

describe('highlightTerms', () => {
  it.each([
    ['no filter', 'user_id', '', []],
    ['one word, any case', 'UserName', 'name', ['Name']],
    ['every occurrence', 'a_a_a', 'a', ['a', 'a', 'a']],
    ['overlapping words merged', 'created_at', 'creat ted', ['created']],
    ['words apart', 'first_last', ' FIRST   last ', ['first', 'last']],
    ['a character that grows when lower-cased', 'İstanbul_city', 'city', ['city']],
    ['after a character that grows when lower-cased', 'İİ_name', 'name', ['name']],
    ['markup stays text', '<b>bold</b>', 'b>', ['b>', 'b>']],
  ])('%s', (_case, text, filter, marks) => {
    const result = marked(text, filter);
    expect(result.text).toBe(text);
    expect(result.marks).toEqual(marks);
  });
});
