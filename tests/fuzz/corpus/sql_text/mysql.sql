SELECT 1 # comment ;
;SELECT `a;``b`, 'x\';' --x;
SELECT 2 -- y
