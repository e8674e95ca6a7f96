import { useId, useRef, useState, type KeyboardEvent } from 'react';

import { useNavigate } from '../routing/router.ts';
import type { SearchKind } from './search-ranking.ts';
import type { SearchResult, SearchSource } from './search-sources.ts';
import { searchPlaceholder } from './shortcut.ts';
import { useSearchResults } from './use-search-results.ts';
import { useSearchShortcut } from './use-search-shortcut.ts';
import './global-search.css';

const KIND_LABELS: Readonly<Record<SearchKind, string>> = {
  pack: 'Pack',
  agent: 'Agent',
  run: 'Run',
  view: 'View',
  theme: 'Theme',
  font: 'Font',
};

export interface GlobalSearchProps {
  readonly sources: readonly SearchSource[];
}

/** The step an arrow key takes through the list, wrapping at either end. */
function stepIndex(index: number, step: number, count: number): number {
  return (index + step + count) % count;
}

/**
 * The top bar's search field: a combobox whose list shows, as the user
 * types, what the sources find. The arrow keys move the active result (the
 * focus stays in the field, the list names the active one through
 * aria-activedescendant), Enter opens it and Escape closes the list.
 */
export function GlobalSearch({ sources }: GlobalSearchProps) {
  const navigate = useNavigate();
  const field = useRef<HTMLInputElement>(null);
  const listId = useId();
  const [query, setQuery] = useState('');
  const [listOpen, setListOpen] = useState(false);
  const [activeIndex, setActiveIndex] = useState(0);
  const { results, loading, load } = useSearchResults(sources, query);
  useSearchShortcut(field);

  const showList = listOpen && query.trim() !== '';
  const active = results.length === 0 ? -1 : Math.min(activeIndex, results.length - 1);
  const optionId = (index: number) => `${listId}-option-${index}`;

  function choose(result: SearchResult) {
    setListOpen(false);
    setQuery('');
    field.current?.blur();
    result.open({ navigate: (path) => void navigate(path) });
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setListOpen(true);
      if (results.length > 0) {
        setActiveIndex(stepIndex(active, event.key === 'ArrowDown' ? 1 : -1, results.length));
      }
    } else if (event.key === 'Enter') {
      const chosen = showList ? results[active] : undefined;
      if (chosen !== undefined) {
        event.preventDefault();
        choose(chosen);
      }
    } else if (event.key === 'Escape' && showList) {
      // Only the list closes; the text stays for the user to go on with.
      event.preventDefault();
      setListOpen(false);
    }
  }

  return (
    <div className="global-search">
      <input
        ref={field}
        type="text"
        className="top-bar-search"
        placeholder={searchPlaceholder()}
        aria-label="Search"
        data-testid="top-bar-search"
        role="combobox"
        aria-autocomplete="list"
        aria-expanded={showList}
        aria-controls={listId}
        aria-activedescendant={showList && active >= 0 ? optionId(active) : undefined}
        autoComplete="off"
        spellCheck={false}
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setActiveIndex(0);
          setListOpen(true);
        }}
        onFocus={() => {
          setListOpen(true);
          load();
        }}
        onBlur={() => setListOpen(false)}
        onKeyDown={onKeyDown}
      />
      <ul
        id={listId}
        role="listbox"
        aria-label="Search results"
        className="global-search-results"
        data-testid="global-search-results"
        hidden={!showList}
      >
        {results.map((result, index) => (
          <li
            key={`${result.kind}:${result.id}`}
            id={optionId(index)}
            role="option"
            aria-selected={index === active}
            className="global-search-result"
            data-testid="global-search-result"
            data-kind={result.kind}
            data-id={result.id}
            // The field keeps the focus, so that a click does not close the list before it lands.
            onMouseDown={(event) => event.preventDefault()}
            onMouseEnter={() => setActiveIndex(index)}
            onClick={() => choose(result)}
          >
            <span className="global-search-kind">{KIND_LABELS[result.kind]}</span>
            <span className="global-search-title">{result.title}</span>
            {result.detail !== undefined && (
              <span className="global-search-detail">{result.detail}</span>
            )}
          </li>
        ))}
        {results.length === 0 && (
          <li className="global-search-empty" role="presentation">
            {loading ? 'Loading…' : 'No matches'}
          </li>
        )}
      </ul>
    </div>
  );
}
